// Postman scripts as script steps: the step's text is a small `pm` object written over the
// script interface (steps, scope objects, log, testRunner), followed by the collection's code.
// Nothing of the sandbox changes; what `pm` does not offer fails naming the missing part.
#include "core/imports/exchange_parts.h"

#include <regex>
#include <set>

namespace velmora::imports {
namespace {

// The body of a function of the script interface's objects and `__step` (the request step a test
// script reads the response of, "" before the request) that returns `pm`.
constexpr std::string_view shim = R"js(return ((__step) => {
  const failures = [];
  let count = 0;
  const missing = (name) => { throw new Error(`pm: ${name} is not provided here (imported Postman script)`); };
  const text = (v) => (typeof v === 'string' ? v : JSON.stringify(v));
  const value = (v) => (v === null ? undefined : v);
  const inScope = (scope) => ({
    get: (n) => value(scope.getPropertyValue(n)),
    set: (n, v) => scope.setPropertyValue(n, text(v)),
    unset: (n) => scope.setPropertyValue(n, ''),
    has: (n) => scope.getPropertyValue(n) !== null,
    replaceIn: (t) => context.expand(String(t).replace(/\{\{([^{}$]+)\}\}/g, '${#Project#$1}')),
  });
  const show = (v) => { try { return JSON.stringify(v); } catch { return String(v); } };
  const same = (a, b) => {
    if (a === b) return true;
    if (typeof a !== 'object' || typeof b !== 'object' || a === null || b === null) return false;
    if (Array.isArray(a) !== Array.isArray(b)) return false;
    const ka = Object.keys(a), kb = Object.keys(b);
    return ka.length === kb.length && ka.every((k) => same(a[k], b[k]));
  };
  const typeOf = (v) => (v === null ? 'null' : Array.isArray(v) ? 'array' : typeof v);
  const view = __step ? steps[__step] : undefined;
  const response = view && {
    code: Number(view.status),
    get status() { return missing('pm.response.status'); },
    responseTime: Number(view.timeMs),
    json: () => view.json(),
    text: () => view.response ?? '',
    get headers() { return missing('pm.response.headers'); },
    get to() { return expect(response).to; },
  };
  function expect(actual, message) {
    let negate = false;
    const chain = {};
    const check = (ok, what) => {
      if (negate ? ok : !ok) throw new Error(`${message ? message + ': ' : ''}expected ${actual === response ? 'response' : show(actual)} ${negate ? 'not ' : ''}${what}`);
      return chain;
    };
    for (const word of ['to', 'be', 'been', 'is', 'that', 'which', 'and', 'has', 'have', 'with', 'at', 'of', 'same', 'deep'])
      Object.defineProperty(chain, word, { get: () => chain });
    Object.defineProperty(chain, 'not', { get: () => { negate = !negate; return chain; } });
    const getters = {
      ok: () => check(actual === response ? response.code >= 200 && response.code < 300 : !!actual, 'to be ok'),
      true: () => check(actual === true, 'to be true'),
      false: () => check(actual === false, 'to be false'),
      null: () => check(actual === null, 'to be null'),
      undefined: () => check(actual === undefined, 'to be undefined'),
      empty: () => check(actual != null && (typeof actual === 'object' && !Array.isArray(actual) ? Object.keys(actual).length === 0 : actual.length === 0), 'to be empty'),
      json: () => { try { response.json(); return check(true, 'to be JSON'); } catch { return check(false, 'to be JSON'); } },
    };
    for (const [name, get] of Object.entries(getters)) Object.defineProperty(chain, name, { get });
    const methods = {
      equal: (v) => check(actual === v, `to equal ${show(v)}`),
      eql: (v) => check(same(actual, v), `to deeply equal ${show(v)}`),
      include: (v) => check(typeof actual === 'string' || Array.isArray(actual) ? actual.some?.((x) => same(x, v)) ?? actual.includes(v)
                                                 : actual != null && typeof v === 'object' && Object.keys(v).every((k) => same(actual[k], v[k])), `to include ${show(v)}`),
      property: (name, ...expected) => {
        check(actual != null && Object(actual)[name] !== undefined, `to have property ${show(name)}`);
        return expected.length ? check(same(actual[name], expected[0]), `to have property ${show(name)} of ${show(expected[0])}`) : chain;
      },
      a: (type) => check(typeOf(actual) === String(type).toLowerCase(), `to be a ${type}`),
      above: (n) => check(actual > n, `to be above ${n}`),
      below: (n) => check(actual < n, `to be below ${n}`),
      least: (n) => check(actual >= n, `to be at least ${n}`),
      most: (n) => check(actual <= n, `to be at most ${n}`),
      lengthOf: (n) => check(actual != null && actual.length === n, `to have length ${n}`),
      oneOf: (list) => check(list.some((x) => same(x, actual)), `to be one of ${show(list)}`),
      match: (re) => check(re.test(String(actual)), `to match ${re}`),
      status: (code) => check(actual === response && (typeof code === 'number' ? response.code === code : missing('status text')), `to have status ${code}`),
      header: () => missing('to.have.header'),
      jsonBody: (path, ...expected) => {
        const body = response.json();
        if (path === undefined) return check(body !== undefined, 'to have a JSON body');
        const found = String(path).split('.').reduce((v, k) => (v == null ? undefined : v[k]), body);
        return expected.length ? check(same(found, expected[0]), `to have JSON body ${path} of ${show(expected[0])}`)
                               : check(found !== undefined, `to have JSON body ${path}`);
      },
    };
    Object.assign(methods, { equals: methods.equal, eq: methods.equal, eqls: methods.eql, includes: methods.include,
                             contain: methods.include, contains: methods.include, an: methods.a, gt: methods.above,
                             greaterThan: methods.above, lt: methods.below, lessThan: methods.below, gte: methods.least,
                             lte: methods.most, length: methods.lengthOf });
    for (const [name, method] of Object.entries(methods)) Object.defineProperty(chain, name, { value: method });
    return chain;
  }
  const variables = {
    get: (n) => { for (const s of [testCase, testSuite, project]) { const v = s.getPropertyValue(n); if (v !== null) return v; } return undefined; },
    set: (n, v) => testCase.setPropertyValue(n, text(v)),
    unset: (n) => testCase.setPropertyValue(n, ''),
    has: (n) => [testCase, testSuite, project].some((s) => s.getPropertyValue(n) !== null),
    replaceIn: (t) => context.expand(String(t).replace(/\{\{([^{}$]+)\}\}/g, '${$1}')),
  };
  const given = {
    environment: inScope(project),
    collectionVariables: inScope(project),
    globals: inScope(project),
    variables,
    response,
    expect,
    test: (name, fn) => {
      count++;
      try {
        fn();
        log.info(`✓ ${name}`);
      } catch (error) {
        failures.push(name);
        log.error(`✗ ${name}: ${error && error.message ? error.message : error}`);
      }
    },
    __finish: () => {
      if (failures.length) testRunner.fail(`${failures.length} of ${count} tests failed: ${failures.join(', ')}`);
    },
  };
  return new Proxy(given, { get: (target, name) => (name in target ? target[name] : missing(`pm.${String(name)}`)) });
})(__step);
)js";

const std::set<std::string, std::less<>> provided{"environment", "collectionVariables", "globals", "variables",
                                                  "response", "expect", "test"};

}  // namespace

std::string_view pmPropertyValue() { return shim; }

std::string scriptStepText(std::string_view code, std::string_view requestStep) {
  const nlohmann::json name = std::string(requestStep);
  std::string text =
      "// Imported Postman script; `pm` is built from the test suite property \"" + std::string(pmProperty) + "\".\n"
      "const pm = new Function('log', 'context', 'project', 'testSuite', 'testCase', 'testRunner', 'steps', '__step',\n"
      "  testSuite.getPropertyValue('" + std::string(pmProperty) + "') ?? \"throw new Error('pm: the test suite property " +
      std::string(pmProperty) + " is missing')\")\n"
      "  (log, context, project, testSuite, testCase, testRunner, steps, " + name.dump() + ");\n";
  text += code;
  if (!text.ends_with('\n')) text += '\n';
  text += "pm.__finish();\n";
  return text;
}

std::vector<std::string> unsupportedParts(std::string_view code) {
  std::vector<std::string> parts;
  const std::string text(code);
  static const std::regex use(R"(\bpm\.([A-Za-z_$][\w$]*)(?:\.([A-Za-z_$][\w$]*))?)");
  static const std::regex legacy(R"(\b(postman\.[A-Za-z_]+|tests\s*\[|responseBody|responseCode|pm\.response\.headers|pm\.response\.status\b|to\.have\.header))");
  auto add = [&](std::string part) {
    if (std::find(parts.begin(), parts.end(), part) == parts.end()) parts.push_back(std::move(part));
  };
  for (std::sregex_iterator it(text.begin(), text.end(), use), end; it != end; ++it)
    if (!provided.contains((*it)[1].str())) add("pm." + (*it)[1].str());
  for (std::sregex_iterator it(text.begin(), text.end(), legacy), end; it != end; ++it) {
    std::string part = (*it)[1].str();
    if (part.starts_with("tests")) part = "tests[…]";
    add(part);
  }
  return parts;
}

}  // namespace velmora::imports
