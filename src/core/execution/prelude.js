// The objects that inline expressions and scripts see. Evaluated once in every fresh context
// of the JavaScript worker as a function of `host` (the worker's native helpers); it returns
// the two entry points and leaves nothing of itself on the global object but the removed
// facilities.
(function (host) {
  'use strict';
  const global = globalThis;
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const freeze = Object.freeze;
  const defineProperty = Object.defineProperty;
  const getPrototypeOf = Object.getPrototypeOf;
  const OriginalDate = Date;
  const floor = Math.floor;
  const random = Math.random;

  // Network, storage and background facilities: read-only undefined on the global object and
  // its prototype chain, so a script can neither use nor restore them.
  const removed = ['fetch', 'XMLHttpRequest', 'WebSocket', 'EventSource', 'importScripts', 'indexedDB',
    'caches', 'WebTransport', 'BroadcastChannel', 'Worker', 'SharedWorker', 'require', 'process'];
  for (let object = global; object && object !== Object.prototype; object = getPrototypeOf(object)) {
    for (const name of removed) {
      try {
        defineProperty(object, name, { value: undefined, writable: false, enumerable: false, configurable: false });
      } catch (ignored) { /* a refused redefinition changes nothing */ }
    }
  }

  // ---- the extended date ---------------------------------------------------------------

  const fieldFormats = new Map();
  function fieldFormat(zone) {
    const key = zone === undefined ? '' : String(zone);
    let format = fieldFormats.get(key);
    if (!format) {
      const options = { hourCycle: 'h23', year: 'numeric', month: 'numeric', day: 'numeric',
        hour: 'numeric', minute: 'numeric', second: 'numeric' };
      if (zone !== undefined) options.timeZone = key;
      format = new Intl.DateTimeFormat('en-US', options);
      fieldFormats.set(key, format);
    }
    return format;
  }

  let germanNames;
  function names() {
    if (!germanNames) {
      const pick = (options, at) => new Intl.DateTimeFormat('de', { ...options, timeZone: 'UTC' }).format(at);
      const noStop = (text) => text.replace('.', '');
      const month = (m) => new OriginalDate(OriginalDate.UTC(2001, m, 15));
      const weekday = (d) => new OriginalDate(OriginalDate.UTC(2001, 0, 7 + d));  // 7 Jan 2001 was a Sunday
      germanNames = {
        months: Array.from({ length: 12 }, (_, m) => pick({ month: 'long' }, month(m))),
        shortMonths: Array.from({ length: 12 }, (_, m) => noStop(pick({ month: 'short' }, month(m)))),
        weekdays: Array.from({ length: 7 }, (_, d) => pick({ weekday: 'long' }, weekday(d))),
        shortWeekdays: Array.from({ length: 7 }, (_, d) => noStop(pick({ weekday: 'short' }, weekday(d)))),
      };
    }
    return germanNames;
  }

  function calendarFields(time, zone) {
    const parts = {};
    for (const part of fieldFormat(zone).formatToParts(time)) parts[part.type] = part.value;
    const year = Number(parts.year), month = Number(parts.month), day = Number(parts.day);
    const hour = Number(parts.hour) % 24, minute = Number(parts.minute), second = Number(parts.second);
    const millisecond = ((time % 1000) + 1000) % 1000;
    const local = OriginalDate.UTC(year, month - 1, day, hour, minute, second);
    const offset = Math.round((local - (time - millisecond)) / 60000);
    const dayOfYear = (OriginalDate.UTC(year, month - 1, day) - OriginalDate.UTC(year, 0, 1)) / 86400000 + 1;
    const weekday = new OriginalDate(OriginalDate.UTC(year, month - 1, day)).getUTCDay();
    return { year, month, day, hour, minute, second, millisecond, dayOfYear, weekday, offset };
  }

  const pad = (value, n) => String(value).padStart(n, '0');
  function offsetText(offset, separator, withMinutes) {
    const sign = offset < 0 ? '-' : '+';
    const abs = Math.abs(offset);
    return sign + pad(floor(abs / 60), 2) + (withMinutes ? separator + pad(abs % 60, 2) : '');
  }

  const fieldWriters = {
    y: (f, n) => n === 2 ? pad(((f.year % 100) + 100) % 100, 2) : pad(f.year, n),
    M: (f, n) => n >= 4 ? names().months[f.month - 1] : n === 3 ? names().shortMonths[f.month - 1] : pad(f.month, n),
    d: (f, n) => pad(f.day, n),
    D: (f, n) => pad(f.dayOfYear, n),
    H: (f, n) => pad(f.hour, n),
    h: (f, n) => pad(f.hour % 12 === 0 ? 12 : f.hour % 12, n),
    m: (f, n) => pad(f.minute, n),
    s: (f, n) => pad(f.second, n),
    S: (f, n) => pad(f.millisecond, 3) + (n > 3 ? '0'.repeat(n - 3) : ''),
    E: (f, n) => n >= 4 ? names().weekdays[f.weekday] : names().shortWeekdays[f.weekday],
    a: (f) => f.hour < 12 ? 'AM' : 'PM',
    Z: (f) => offsetText(f.offset, '', true),
    X: (f, n) => f.offset === 0 ? 'Z' : n === 1 ? offsetText(f.offset, '', false)
      : n === 2 ? offsetText(f.offset, '', true) : offsetText(f.offset, ':', true),
  };

  function formatDate(time, pattern, zone) {
    const text = String(pattern);
    const fields = calendarFields(time, zone);
    let out = '';
    for (let i = 0; i < text.length;) {
      const c = text[i];
      if (c === "'") {
        if (text[i + 1] === "'") { out += "'"; i += 2; continue; }
        const close = text.indexOf("'", i + 1);
        const stop = close < 0 ? text.length : close;
        out += text.slice(i + 1, stop);
        i = stop + 1;
        continue;
      }
      if (!/[A-Za-z]/.test(c)) { out += c; i += 1; continue; }
      let n = 1;
      while (text[i + n] === c) n += 1;
      const writer = fieldWriters[c];
      if (!writer) throw new Error('Datumsformat: Buchstabe \u201e' + c + '\u201c wird nicht unterst\u00fctzt');
      out += writer(fields, n);
      i += n;
    }
    return out;
  }

  // The standard date with format, plus and minus; `new Date()` in user code makes one.
  function ExtendedDate(...args) {
    if (!new.target) return OriginalDate();
    return Reflect.construct(OriginalDate, args, new.target);
  }
  ExtendedDate.prototype = Object.create(OriginalDate.prototype, {
    constructor: { value: ExtendedDate, writable: true, configurable: true },
    format: { value: function format(pattern, zone) { return formatDate(this.getTime(), pattern, zone); } },
    plus: { value: function plus(days) { return new ExtendedDate(this.getTime() + 86400000 * days); } },
    minus: { value: function minus(days) { return new ExtendedDate(this.getTime() - 86400000 * days); } },
  });
  Object.setPrototypeOf(ExtendedDate, OriginalDate);

  // ---- the Java-flavoured helpers ------------------------------------------------------

  const UUID = freeze({
    randomUUID() {
      const text = host.randomUUID();
      return freeze({ toString: () => text, valueOf: () => text });
    },
  });

  class Random {
    nextInt(bound) {
      if (bound === undefined) return floor(random() * 4294967296) - 2147483648;
      return floor(random() * bound);
    }
    nextDouble() { return random(); }
    nextBoolean() { return random() < 0.5; }
    nextLong() { return floor(random() * (Number.MAX_SAFE_INTEGER)); }
  }

  function makeSystem(properties) {
    return freeze({
      currentTimeMillis: () => OriginalDate.now(),
      nanoTime: () => Math.round(host.monotonicMs() * 1000000),
      getProperty: (name) => Object.prototype.hasOwnProperty.call(properties, name) ? properties[name] : null,
      lineSeparator: () => Object.prototype.hasOwnProperty.call(properties, 'line.separator')
        ? properties['line.separator'] : '\n',
    });
  }

  const silentLog = freeze({ info() {}, warn() {}, error() {}, debug() {} });
  const java = freeze({ util: freeze({ UUID, Date: ExtendedDate, Random }) });

  // ---- inline expressions --------------------------------------------------------------

  function messageOf(error) {
    if (error instanceof Error) return String(error.message);
    try { return String(error); } catch (ignored) { return 'Error'; }
  }

  const parameters = ['Date', 'UUID', 'java', 'System', 'Random', 'context', 'log'];

  // A factory that gives the expression's function, built anew for every evaluation from code
  // compiled once; or the message of the syntax error. The body is checked on its own first,
  // so what compiles and what its errors read are those of the plain function body.
  function compileExpression(body) {
    try {
      new Function(...parameters, body);
      return new Function('return function (' + parameters.join(', ') + ') {\n' + body + '\n};');
    } catch (error) {
      return messageOf(error);
    }
  }

  // The system properties of the request at hand, parsed once per request.
  let system = makeSystem({});
  function useSystem(systemJson) {
    system = makeSystem(parse(systemJson));
  }

  // `context.expand` of an expression expands a text one level deeper than the expression.
  const expressionContext = freeze({ expand: (text) => host.expandDeeper(String(text)) });

  // Runs a compiled expression: its text, or [the error's message].
  function evaluateExpression(factory) {
    try {
      const value = factory()(ExtendedDate, UUID, java, system, Random, expressionContext, silentLog);
      return value === null || value === undefined ? '' : String(value);
    } catch (error) {
      return [messageOf(error)];
    }
  }

  // The worker's one way into this context per request: `host.work` runs the request's
  // expressions from here, calling back in for each.
  function enter() { host.work(); }

  // ---- scripts -------------------------------------------------------------------------

  class ScriptStop extends Error {}

  function plainText(value) {
    try { return String(value); } catch (ignored) { return Object.prototype.toString.call(value); }
  }

  // A string unchanged, anything else as JSON, or its plain text when that fails.
  function valueText(value) {
    if (typeof value === 'string') return value;
    try {
      const json = stringify(value);
      if (json !== undefined) return json;
    } catch (ignored) { /* cycles and the like */ }
    return plainText(value);
  }

  const propertyText = (value) => value === null || value === undefined ? '' : plainText(value);
  const own = (object, name) => Object.prototype.hasOwnProperty.call(object, name);

  function errorText(error) {
    if (error instanceof ScriptStop) return error.message;
    if (error instanceof Error) return error.name + ': ' + error.message;
    return plainText(error);
  }

  function readOnly(object) { return freeze(Object.assign(Object.create(null), object)); }

  function bodyFunctions(bodyOf, label) {
    return {
      json() { return parse(bodyOf() ?? ''); },
      xpath(expression) {
        const body = bodyOf();
        return body === undefined || body === null ? null : host.xpath(String(body), String(expression), label);
      },
      jsonPath(path) { return parse(host.jsonPath(stringify(parse(bodyOf() ?? '')), String(path))); },
    };
  }

  function stepView(view) {
    const properties = readOnly(view.properties || {});
    return readOnly({
      ...view,
      properties,
      ...bodyFunctions(() => view.response, 'Inhalt'),
      getPropertyValue: (name) => own(properties, name) ? properties[name] : null,
    });
  }

  // ---- the pm object of imported collection scripts --------------------------------------

  const fill = (template, values) => String(template).replace(/\{(\w+)\}/g,
    (whole, name) => own(values, name) ? values[name] : whole);

  class AssertionError extends ScriptStop {}
  Object.defineProperty(AssertionError.prototype, 'name', { value: 'AssertionError' });

  // Names that inspection, printing and promise checks look up: absent, never a failure.
  const quietNames = new Set(['toJSON', 'then', 'toString', 'valueOf', 'constructor', 'inspect', 'toPrimitive']);

  // `object` whose unknown members fail with a message naming them (pm.sendRequest and the like).
  function guarded(object, path, messages) {
    return new Proxy(object, {
      get(target, name, receiver) {
        if (typeof name !== 'string' || name in target || quietNames.has(name)) return Reflect.get(target, name, receiver);
        throw new ScriptStop(fill(messages.unsupported, { name: path + '.' + name }));
      },
    });
  }

  function typeName(value) {
    if (value === null) return 'null';
    if (Array.isArray(value)) return 'array';
    if (value instanceof OriginalDate) return 'date';
    if (value instanceof RegExp) return 'regexp';
    return typeof value;
  }

  function shown(value) {
    if (typeof value === 'string') return "'" + value + "'";
    if (value === undefined) return 'undefined';
    if (typeof value === 'function') return '[Function]';
    return valueText(value);
  }

  function deepEqual(a, b) {
    if (Object.is(a, b)) return true;
    if (typeof a !== 'object' || typeof b !== 'object' || a === null || b === null) return false;
    if (typeName(a) !== typeName(b)) return false;
    if (a instanceof OriginalDate) return a.getTime() === b.getTime();
    if (a instanceof RegExp) return String(a) === String(b);
    const keysA = Object.keys(a), keysB = Object.keys(b);
    if (keysA.length !== keysB.length) return false;
    return keysA.every((key) => own(b, key) && deepEqual(a[key], b[key]));
  }

  function includes(haystack, needle, deep) {
    const same = deep ? deepEqual : (x, y) => x === y || (x !== x && y !== y);
    if (typeof haystack === 'string') return haystack.includes(String(needle));
    if (Array.isArray(haystack)) return haystack.some((item) => same(item, needle));
    if (haystack instanceof Set) return [...haystack].some((item) => same(item, needle));
    if (haystack instanceof Map) return [...haystack.values()].some((item) => same(item, needle));
    if (haystack !== null && typeof haystack === 'object' && needle !== null && typeof needle === 'object')
      return Object.keys(needle).every((key) => key in haystack && same(haystack[key], needle[key]));
    return false;
  }

  function isEmpty(value) {
    if (typeof value === 'string' || Array.isArray(value)) return value.length === 0;
    if (value instanceof Map || value instanceof Set) return value.size === 0;
    if (value !== null && typeof value === 'object') return Object.keys(value).length === 0;
    return false;
  }

  // A path like 'a.b[0].c' into a parsed JSON body: [found, value].
  function pathValue(root, path) {
    let value = root;
    for (const part of String(path).replace(/\[(\w+)\]/g, '.$1').split('.').filter((p) => p !== '')) {
      if (value === null || typeof value !== 'object' || !own(value, part)) return [false, undefined];
      value = value[part];
    }
    return [true, value];
  }

  // Status words on a response: a code or a class of codes.
  const statusWords = {
    ok: (c) => c === 200, accepted: (c) => c === 202, withoutContent: (c) => c === 204,
    badRequest: (c) => c === 400, unauthorized: (c) => c === 401, forbidden: (c) => c === 403,
    notFound: (c) => c === 404, rateLimited: (c) => c === 429,
    info: (c) => c >= 100 && c < 200, success: (c) => c >= 200 && c < 300, redirection: (c) => c >= 300 && c < 400,
    clientError: (c) => c >= 400 && c < 500, serverError: (c) => c >= 500 && c < 600, error: (c) => c >= 400 && c < 600,
  };
  const statusShown = { ok: 200, accepted: 202, withoutContent: 204, badRequest: 400, unauthorized: 401,
    forbidden: 403, notFound: 404, rateLimited: 429, info: '1xx', success: '2xx', redirection: '3xx',
    clientError: '4xx', serverError: '5xx', error: '4xx/5xx' };

  const chainWords = ['to', 'be', 'been', 'is', 'that', 'which', 'and', 'has', 'have', 'with', 'at', 'of', 'same',
    'but', 'does', 'still', 'also'];

  // pm.expect: the assertion chains collections use most, with chai's meaning.
  function makeExpect(messages, responses) {
    function expect(actual, note) {
      const state = { actual, negate: false, deep: false, any: false };
      const check = (passed, key, values) => {
        if (Boolean(passed) !== state.negate) return;
        const text = fill(messages[key], { actual: shown(state.actual), not: state.negate ? messages.not : '', ...values });
        throw new AssertionError(note === undefined ? text : plainText(note) + ': ' + text);
      };
      const response = () => {
        if (!responses.has(state.actual)) throw new AssertionError(fill(messages.status, {
          actual: shown(state.actual), expected: '', not: '' }));
        return state.actual;
      };
      let assertion;
      const methods = {
        equal(expected) {
          if (state.deep) return methods.eql(expected);
          check(state.actual === expected, 'equal', { expected: shown(expected) });
          return assertion;
        },
        eql(expected) { check(deepEqual(state.actual, expected), 'eql', { expected: shown(expected) }); return assertion; },
        include(expected) {
          check(includes(state.actual, expected, state.deep), 'include', { expected: shown(expected) });
          return assertion;
        },
        property(name, ...value) {
          const subject = state.actual;
          const has = subject !== null && subject !== undefined && String(name) in Object(subject);
          if (value.length === 0) {
            check(has, 'property', { expected: shown(name) });
          } else {
            const found = has ? subject[name] : undefined;
            check(has && (state.deep ? deepEqual(found, value[0]) : found === value[0]), 'propertyValue',
              { name: shown(name), expected: shown(value[0]), value: shown(found) });
          }
          if (!state.negate && has) state.actual = subject[name];
          return assertion;
        },
        a(type) { check(typeName(state.actual) === String(type).toLowerCase(), 'type', { expected: String(type) }); return assertion; },
        above(n) { check(state.actual > n, 'above', { expected: shown(n) }); return assertion; },
        below(n) { check(state.actual < n, 'below', { expected: shown(n) }); return assertion; },
        least(n) { check(state.actual >= n, 'least', { expected: shown(n) }); return assertion; },
        most(n) { check(state.actual <= n, 'most', { expected: shown(n) }); return assertion; },
        match(pattern) { check(pattern instanceof RegExp && pattern.test(String(state.actual)), 'match', { expected: String(pattern) }); return assertion; },
        oneOf(list) { check(Array.isArray(list) && list.some((item) => item === state.actual), 'oneOf', { expected: shown(list) }); return assertion; },
        within(low, high) {
          check(state.actual >= low && state.actual <= high, 'within', { expected: shown(low) + '..' + shown(high) });
          return assertion;
        },
        keys(...names) {
          const wanted = (names.length === 1 && Array.isArray(names[0]) ? names[0] : names).map(String);
          const present = state.actual !== null && typeof state.actual === 'object' ? Object.keys(state.actual) : [];
          const passed = state.any ? wanted.some((name) => present.includes(name))
            : wanted.length === present.length && wanted.every((name) => present.includes(name));
          check(wanted.length > 0 && passed, 'keys', { expected: shown(wanted) });
          return assertion;
        },
        instanceOf(type) { check(typeof type === 'function' && state.actual instanceof type, 'type', { expected: plainText(type && type.name) }); return assertion; },
        body(expected) {
          const r = response();
          const text = r.text();
          let passed;
          if (expected === undefined) passed = text.length > 0;
          else if (typeof expected === 'string') passed = text === expected;
          else { try { passed = deepEqual(parse(text), expected); } catch (ignored) { passed = false; } }
          const saved = state.actual;
          state.actual = text;
          check(passed, 'body', { expected: expected === undefined ? '' : shown(expected) });
          state.actual = saved;
          return assertion;
        },
        lengthOf(n) {
          const length = state.actual === null || state.actual === undefined ? undefined
            : state.actual instanceof Map || state.actual instanceof Set ? state.actual.size : state.actual.length;
          check(length === n, 'length', { expected: shown(n) });
          return assertion;
        },
        status(expected) {
          const r = response();
          const passed = typeof expected === 'number' ? r.code === expected : r.status === String(expected);
          state.actual = r.code;
          check(passed, 'status', { expected: shown(expected) });
          state.actual = r;
          return assertion;
        },
        header(name, ...value) {
          const r = response();
          const found = r.headers.get(String(name));
          if (value.length === 0) {
            check(found !== undefined, 'header', { expected: shown(name) });
          } else {
            const saved = state.actual;
            state.actual = found;
            check(found === String(value[0]), 'headerValue', { name: shown(name), expected: shown(value[0]) });
            state.actual = saved;
          }
          return assertion;
        },
        jsonBody(...args) {
          const r = response();
          let body, parsed = true;
          try { body = parse(r.text()); } catch (ignored) { parsed = false; }
          const saved = state.actual;
          if (args.length === 0 || !parsed) {
            check(parsed, 'jsonBody', {});
          } else if (typeof args[0] !== 'string') {
            state.actual = body;
            check(deepEqual(body, args[0]), 'jsonBodyValue', { path: '', expected: shown(args[0]) });
          } else {
            const [found, value] = pathValue(body, args[0]);
            state.actual = value;
            const path = ' ' + shown(args[0]);
            if (args.length === 1) check(found, 'jsonBodyPath', { expected: shown(args[0]) });
            else check(found && deepEqual(value, args[1]), 'jsonBodyValue', { path, expected: shown(args[1]) });
          }
          state.actual = saved;
          return assertion;
        },
      };
      const aliases = { equals: 'equal', eq: 'equal', eqls: 'eql', includes: 'include', contain: 'include',
        contains: 'include', an: 'a', gt: 'above', greaterThan: 'above', lt: 'below', lessThan: 'below',
        gte: 'least', lte: 'most', length: 'lengthOf', key: 'keys', instanceof: 'instanceOf' };
      for (const [alias, name] of Object.entries(aliases)) methods[alias] = methods[name];

      const values = {
        ok: () => check(state.actual, 'truthy', {}),
        true: () => check(state.actual === true, 'value', { expected: 'true' }),
        false: () => check(state.actual === false, 'value', { expected: 'false' }),
        null: () => check(state.actual === null, 'value', { expected: 'null' }),
        undefined: () => check(state.actual === undefined, 'value', { expected: 'undefined' }),
        NaN: () => check(Number.isNaN(state.actual), 'value', { expected: 'NaN' }),
        exist: () => check(state.actual !== null && state.actual !== undefined, 'exist', {}),
        empty: () => check(isEmpty(state.actual), 'empty', {}),
        json() {
          const r = response();
          let parsed = true;
          try { parse(r.text()); } catch (ignored) { parsed = false; }
          check(parsed, 'jsonBody', {});
        },
      };
      const target = Object.create(null);
      for (const word of chainWords) defineProperty(target, word, { get: () => assertion });
      defineProperty(target, 'not', { get: () => { state.negate = !state.negate; return assertion; } });
      defineProperty(target, 'deep', { get: () => { state.deep = true; return assertion; } });
      defineProperty(target, 'all', { get: () => { state.any = false; return assertion; } });
      defineProperty(target, 'any', { get: () => { state.any = true; return assertion; } });
      for (const [name, run] of Object.entries(values)) {
        defineProperty(target, name, { get: () => {
          // On a response the status words check its status code.
          if (responses.has(state.actual) && own(statusWords, name)) {
            const r = state.actual;
            state.actual = r.code;
            check(statusWords[name](r.code), 'status', { expected: shown(statusShown[name]) });
            state.actual = r;
          } else {
            run();
          }
          return assertion;
        } });
      }
      for (const name of Object.keys(statusWords)) {
        if (name in target) continue;
        defineProperty(target, name, { get: () => {
          const r = response();
          state.actual = r.code;
          check(statusWords[name](r.code), 'status', { expected: shown(statusShown[name]) });
          state.actual = r;
          return assertion;
        } });
      }
      // `a`, `an` and `include` are also chain words (`to.be.an.instanceof(…)`): callable, and
      // their members are the assertion's.
      const chainable = new Set(['a', 'an', 'include', 'includes', 'contain', 'contains']);
      for (const [name, method] of Object.entries(methods)) {
        if (!chainable.has(name)) { defineProperty(target, name, { value: method }); continue; }
        const call = (...args) => method(...args);
        defineProperty(target, name, { get: () => new Proxy(call, { get: (fn, key) => assertion[key] }) });
      }
      assertion = guarded(target, 'pm.expect(…)', messages);
      return assertion;
    }
    return expect;
  }

  function utf8Length(text) {
    let bytes = 0;
    for (const c of text) {
      const code = c.codePointAt(0);
      bytes += code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
    }
    return bytes;
  }

  function headerList(pairs, messages, path) {
    const list = pairs || [];
    const find = (name) => {
      const wanted = String(name).toLowerCase();
      const hit = list.find(([key]) => key.toLowerCase() === wanted);
      return hit ? hit[1] : undefined;
    };
    return guarded(freeze({
      get: find,
      has: (name, value) => find(name) !== undefined && (value === undefined || find(name) === String(value)),
      toObject() {
        const object = {};
        for (const [key, value] of list) if (!own(object, key.toLowerCase())) object[key.toLowerCase()] = value;
        return object;
      },
      all: () => list.map(([key, value]) => ({ key, value })),
      each(fn) { list.forEach(([key, value]) => fn({ key, value })); },
      count: () => list.length,
    }), path, messages);
  }

  // Variables of one pm scope over the script's working scopes: read in `reads` order, written
  // to `writes` like setPropertyValue (unset writes the empty text and hides the name).
  function variableScope(path, reads, writes, scopes, changes, messages) {
    const lookup = (name) => {
      for (const scope of reads) if (own(scopes[scope], name)) return scopes[scope][name];
      return undefined;
    };
    const record = (name, text) => { changes.push({ scope: writes, name, value: text }); };
    return guarded(freeze({
      get: (name) => lookup(String(name)),
      has: (name) => lookup(String(name)) !== undefined,
      set(name, value) {
        const text = value === null || value === undefined ? '' : valueText(value);
        scopes[writes][String(name)] = text;
        record(String(name), text);
      },
      unset(name) {
        delete scopes[writes][String(name)];
        record(String(name), '');
      },
      toObject() {
        const object = {};
        for (const scope of [...reads].reverse()) Object.assign(object, scopes[scope]);
        return object;
      },
      replaceIn: (text) => String(text).replace(/\{\{([^{}]+)\}\}/g, (whole, name) => lookup(name) ?? whole),
    }), path, messages);
  }

  function makePm(input, scopes, changes, tests, messages) {
    const responses = new WeakSet();
    const expect = makeExpect(messages, responses);
    let response;
    const responseView = () => {
      if (response) return response;
      const r = input.response;
      if (!r) throw new ScriptStop(messages.noResponse);
      const body = r.body ?? '';
      response = guarded(freeze({
        code: r.code, status: r.status, responseTime: r.timeMs, responseSize: utf8Length(body),
        headers: headerList(r.headers, messages, 'pm.response.headers'),
        text: () => body,
        json: () => parse(body),
        get to() { return expect(response).to; },
      }), 'pm.response', messages);
      responses.add(response);
      return response;
    };
    const sent = input.sent || (input.request
      ? { method: input.request.method, url: input.request.path, body: input.request.body,
          headers: Object.entries(input.request.headers || {}) }
      : undefined);
    const request = sent ? guarded(freeze({
      method: sent.method, url: sent.url,
      headers: headerList(sent.headers, messages, 'pm.request.headers'),
      body: freeze({ mode: 'raw', raw: sent.body ?? '', toString: () => sent.body ?? '' }),
    }), 'pm.request', messages) : undefined;

    function test(name, fn) {
      const entry = { name: plainText(name), status: 'passed', message: '' };
      if (typeof fn !== 'function') {
        entry.status = 'skipped';
      } else {
        try { fn(); } catch (error) {
          entry.status = 'failed';
          entry.message = error instanceof ScriptStop ? error.message : errorText(error);
        }
      }
      tests.push(entry);
      return pm;
    }
    test.skip = (name) => { tests.push({ name: plainText(name), status: 'skipped', message: '' }); return pm; };

    const pm = guarded(freeze({
      test: freeze(test),
      expect,
      environment: variableScope('pm.environment', ['Project'], 'Project', scopes, changes, messages),
      collectionVariables: variableScope('pm.collectionVariables', ['Project'], 'Project', scopes, changes, messages),
      globals: variableScope('pm.globals', ['Project'], 'Project', scopes, changes, messages),
      variables: variableScope('pm.variables', ['TestCase', 'TestSuite', 'Project'], 'TestCase', scopes, changes, messages),
      get response() { return responseView(); },
      get request() {
        if (!request) throw new ScriptStop(fill(messages.unsupported, { name: 'pm.request' }));
        return request;
      },
    }), 'pm', messages);
    return pm;
  }

  const scriptParameters = ['log', 'context', 'project', 'testSuite', 'testCase', 'testRunner', 'steps', 'request',
    'json', 'jsonPath', 'xpath', 'assert'];

  const scriptBody = (code) => '"use strict";\n' + code;

  // Whether a script compiles as runScript compiles it: the error's text, or null. The code is
  // parsed into a function that is never called (the import checks scripts with this).
  function checkScript(code) {
    try {
      new Function(...scriptParameters, scriptBody(String(code)));
      return null;
    } catch (error) {
      return errorText(error);
    }
  }

  function runScript(inputJson, messagesJson) {
    const input = parse(inputJson);
    const messages = parse(messagesJson);
    const logs = [];
    const changes = [];
    const assigned = new Map();
    const snapshot = input.snapshot || {};
    const scopes = {};
    for (const name of ['Project', 'TestSuite', 'TestCase'])
      scopes[name] = Object.assign(Object.create(null), (snapshot.scopes || {})[name] || {});

    const line = (level) => (...values) => { logs.push({ level, message: values.map(valueText).join(' ') }); };
    const log = freeze({ info: line('info'), warn: line('warn'), error: line('error'), debug: line('info') });

    function scopeObject(scope, extra) {
      const object = {
        name: scope,
        getPropertyValue: (name) => own(scopes[scope], name) ? scopes[scope][name] : null,
        setPropertyValue(name, value) {
          const text = propertyText(value);
          scopes[scope][String(name)] = text;
          changes.push({ scope, name: String(name), value: text });
        },
        get properties() { return Object.assign({}, scopes[scope]); },
        ...extra,
      };
      return freeze(object);
    }
    const project = scopeObject('Project', {});
    const testSuite = scopeObject('TestSuite', { project });
    const testCase = scopeObject('TestCase', { testSuite });

    const expand = (text) => host.expand(String(text), stringify(scopes), stringify(Object.fromEntries(assigned)));
    const fixed = { expand, project, testSuite, testCase };
    const context = new Proxy(Object.create(null), {
      get: (target, name) => own(fixed, name) ? fixed[name] : assigned.get(name),
      set(target, name, value) {
        if (own(fixed, name) || typeof name !== 'string') return false;
        assigned.set(name, propertyText(value));
        return true;
      },
      has: (target, name) => own(fixed, name) || assigned.has(name),
      defineProperty: () => false,
      deleteProperty: (target, name) => !own(fixed, name) && assigned.delete(name),
    });

    const testRunner = freeze({
      testCase,
      fail(message) { throw new ScriptStop(message === undefined ? messages.failed : plainText(message)); },
    });
    const stepViews = Object.create(null);
    for (const [name, view] of Object.entries(input.steps || {})) stepViews[name] = stepView(view);
    const request = input.request
      ? readOnly({ ...input.request, ...bodyFunctions(() => input.request.body, 'Inhalt') })
      : undefined;
    const assert = (condition, message) => {
      if (!condition) throw new ScriptStop(message === undefined ? messages.assertFailed : plainText(message));
    };
    const json = (text) => parse(text);
    const jsonPath = (text, path) => parse(host.jsonPath(stringify(parse(text)), String(path)));
    const xpath = (text, expression) => host.xpath(String(text), String(expression), 'Inhalt');

    const tests = [];
    const pm = makePm(input, scopes, changes, tests, messages);

    const outcome = { logs, changes, context: {}, tests };
    try {
      // `pm` comes from an enclosing function, so a script may declare its own `pm` (scripts
      // imported with a shim of their own do). The body alone is checked first, so syntax
      // errors read as those of the plain function body.
      const body = scriptBody(input.code);
      new Function(...scriptParameters, body);
      const script = new Function('pm', 'return function (' + scriptParameters.join(', ') + ') {' + body + '\n};')(pm);
      const value = script(log, context, project, testSuite, testCase, testRunner, freeze(stepViews), request,
        json, jsonPath, xpath, assert);
      if (value !== null && value !== undefined) outcome.result = valueText(value);
    } catch (error) {
      outcome.error = errorText(error);
    }
    outcome.context = Object.fromEntries(assigned);
    return stringify(outcome);
  }

  return freeze({ enter, useSystem, compileExpression, evaluateExpression, runScript, checkScript });
})
