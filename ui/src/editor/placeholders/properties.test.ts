import { describe, expect, it } from 'vitest';
import type { Property } from '../../model/records';
import type { FieldValues, Question, QuestionField, UiStore } from '../../stores/ui.svelte';
import type { Workspace } from '../../stores/workspace.svelte';
import { PlaceholderProperties } from './properties';

// A person at the dialogs: each form answer and each question's button in turn.
class FakeUi {
  forms: FieldValues[] = [];
  shown: QuestionField[][] = [];
  toasts: { text: string; kind?: string }[] = [];
  buttons: string[] = [];
  constructor(
    private answers: (FieldValues | undefined)[],
    private choices: string[] = [],
  ) {}
  async form(options: { fields: QuestionField[] }): Promise<FieldValues | undefined> {
    this.shown.push(options.fields);
    return this.answers.shift();
  }
  async ask(question: Question): Promise<string> {
    this.buttons.push(question.title);
    return this.choices.shift() ?? 'cancel';
  }
  async prompt(): Promise<string | undefined> {
    const values = this.answers.shift();
    return values?.['value'];
  }
  notify(text: string, kind?: string): void {
    this.toasts.push({ text, kind });
  }
}

function setup(ui: FakeUi, caseProps: Property[] = [], projectProps: Property[] = []) {
  const project = { id: 'p', name: 'Shop', properties: projectProps };
  const suite = { id: 's', name: 'Suite', properties: [] as Property[] };
  const testCase = { id: 'c', name: 'Flow', properties: caseProps };
  const entry = { project };
  let changes = 0;
  const ws = {
    index: new Map([['step', { kind: 'testStep', entry, project, suite, testCase }]]),
    edit: (_id: string, change: () => unknown) => (change(), changes++),
  } as unknown as Workspace;
  return { props: new PlaceholderProperties(ws, ui as unknown as UiStore), project, testCase, changes: () => changes };
}

describe('create property from a selection', () => {
  it('refuses a name with a blank and asks again with the entered values', async () => {
    const ui = new FakeUi([
      { name: 'order id', value: '42', scope: 'TestCase' },
      { name: 'orderId', value: '42', scope: 'TestCase' },
    ]);
    const { props, testCase } = setup(ui);
    expect(await props.extractProperty('step', '42', 'order')).toBe('#TestCase#orderId');
    expect(ui.toasts[0]).toEqual({ text: 'Please enter a name without spaces and without # { } $.', kind: 'error' });
    expect(ui.shown[1]!.map((f) => f.value)).toEqual(['order id', '42', 'TestCase']);
    expect(testCase.properties).toEqual([{ name: 'orderId', value: '42' }]);
    expect(ui.toasts[1]!.text).toBe('Property “orderId” created (Test case “Flow”)');
  });

  it('starts with the proposed name, the selection and the project, and offers the scopes of the node', async () => {
    const ui = new FakeUi([undefined]);
    const { props } = setup(ui);
    expect(await props.extractProperty('step', 'abc', 'customer')).toBeUndefined();
    const [name, value, scope] = ui.shown[0]!;
    expect([name!.value, value!.value, scope!.value]).toEqual(['customer', 'abc', 'Project']);
    expect(scope!.options!.map((o) => o.value)).toEqual(['Project', 'TestSuite', 'TestCase']);
  });

  it.each([
    ['overwrite', '#Project#host', 'new'],
    ['cancel', undefined, 'old'],
  ])('an existing name: %s', async (choice, result, value) => {
    const ui = new FakeUi([{ name: 'host', value: 'new', scope: 'Project' }], [choice]);
    const { props, project } = setup(ui, [], [{ name: 'host', value: 'old' }]);
    expect(await props.extractProperty('step', 'new', '')).toBe(result);
    expect(project.properties).toEqual([{ name: 'host', value }]);
  });

  it('another name shows the form again', async () => {
    const ui = new FakeUi(
      [
        { name: 'host', value: 'v', scope: 'Project' },
        { name: 'host2', value: 'v', scope: 'Project' },
      ],
      ['other'],
    );
    const { props, project } = setup(ui, [], [{ name: 'host', value: 'old' }]);
    expect(await props.extractProperty('step', 'v', '')).toBe('#Project#host2');
    expect(project.properties).toEqual([
      { name: 'host', value: 'old' },
      { name: 'host2', value: 'v' },
    ]);
  });
});

describe('project property prompt', () => {
  it.each([
    [[{ name: 'url', value: 'a' }], [{ name: 'url', value: 'b' }], 'Property “url” changed'],
    [[], [{ name: 'url', value: 'b' }], 'Property “url” created; find it on the project node under Properties'],
  ])('sets or appends', async (before, after, toast) => {
    const ui = new FakeUi([{ value: 'b' }]);
    const { props, project } = setup(ui, [], before);
    await props.editProjectProperty('step', 'url');
    expect(project.properties).toEqual(after);
    expect(ui.toasts.map((t) => t.text)).toEqual([toast]);
  });
});

describe('the properties version of an editor', () => {
  it('changes with the project, environment, suite and case properties, not with other edits', () => {
    const project = { id: 'p', name: 'Shop', properties: [{ name: 'a', value: '1' }], environments: [{ id: 'e', name: 'Prod', properties: [{ name: 'a', value: '2' }] }] };
    const suite = { id: 's', name: 'Suite', properties: [] as Property[] };
    const testCase = { id: 'c', name: 'Flow', properties: [] as Property[] };
    const step = { id: 'step', name: 'Call', request: { body: '' } };
    let active: string | undefined;
    const ws = {
      version: 0,
      index: new Map([['step', { kind: 'testStep', entry: { project }, project, suite, testCase, step }]]),
      environments: { active: () => active },
    } as unknown as Workspace;
    const props = new PlaceholderProperties(ws, new FakeUi([]) as unknown as UiStore);
    const seen = [props.version('step')];
    step.request.body = '${#Project#a}';
    expect(props.version('step')).toBe(seen[0]);
    const edits = [
      () => (project.properties[0]!.value = 'x'),
      () => (active = 'e'),
      () => (project.environments[0]!.properties[0]!.value = 'y'),
      () => suite.properties.push({ name: 's', value: '' }),
      () => testCase.properties.push({ name: 'c', value: '' }),
    ];
    for (const edit of edits) {
      edit();
      const now = props.version('step');
      expect(seen).not.toContain(now);
      seen.push(now);
    }
  });
});
