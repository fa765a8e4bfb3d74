// velmora-js-worker: evaluates inline expressions and runs user scripts for the engine, which
// talks to it over standard input and output and kills it when it runs out of time.
#include "core/execution/js_worker.h"

int main(int argc, char** argv) { return velmora::execution::jsWorkerMain(argc, argv); }
