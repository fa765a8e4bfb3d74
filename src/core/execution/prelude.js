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

    const outcome = { logs, changes, context: {} };
    try {
      const script = new Function('log', 'context', 'project', 'testSuite', 'testCase', 'testRunner', 'steps',
        'request', 'json', 'jsonPath', 'xpath', 'assert', '"use strict";\n' + input.code);
      const value = script(log, context, project, testSuite, testCase, testRunner, freeze(stepViews), request,
        json, jsonPath, xpath, assert);
      if (value !== null && value !== undefined) outcome.result = valueText(value);
    } catch (error) {
      outcome.error = errorText(error);
    }
    outcome.context = Object.fromEntries(assigned);
    return stringify(outcome);
  }

  return freeze({ enter, useSystem, compileExpression, evaluateExpression, runScript });
})
