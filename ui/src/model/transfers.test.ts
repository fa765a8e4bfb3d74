import { describe, expect, it } from 'vitest';
import { sampleProject } from './fixtures.test-util';
import { endDescription, propertySuggestions, scriptFromGroovy, stepChoices } from './transfers';

const testCase = () => sampleProject().testSuites[0]!.testCases[0]!;

describe('transfer editing', () => {
  it('describes end points', () => {
    const cases: [Parameters<typeof endDescription>[0], string][] = [
      [{ step: '#TestCase#', property: 'sid', path: '' }, '#TestCase#sid'],
      [{ step: 'Login', property: 'Response', path: '  ' }, 'Login › Response'],
      [{ step: 'Login', property: 'Response', path: ' $.id' }, 'Login › Response (JSONPath)'],
      [{ step: 'Login', property: 'Response', path: '//ns:id' }, 'Login › Response (XPath)'],
    ];
    for (const [end, text] of cases) expect(endDescription(end)).toBe(text);
  });

  it('offers the other steps and their properties', () => {
    const c = testCase();
    expect(stepChoices(c, 'st2')).toEqual(['Login', 'Order']);
    expect(propertySuggestions(c, 'Login')).toEqual(['Response', 'Request', 'RawRequest', 'Endpoint', 'Duration']);
    expect(propertySuggestions({ ...c, properties: [{ name: 'a', value: '' }] }, '#TestCase#')).toEqual(['a']);
    expect(propertySuggestions(c, 'Move')).toEqual([]);
    expect(propertySuggestions(c, '#Project#')).toEqual([]);
  });

  it('takes a Groovy script over as comments', () => {
    expect(scriptFromGroovy("log.info 'a'\ndef x = 1", '// header')).toBe("// header\n// log.info 'a'\n// def x = 1\n");
  });
});
