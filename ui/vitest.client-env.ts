// Node, but modules transformed for the client: svelte compiles the client runtime, so effects run in tests.
import type { Environment } from 'vitest/environments';

const environment: Environment = {
  name: 'client-node',
  viteEnvironment: 'client',
  setup() {
    return { teardown() {} };
  },
};
export default environment;
