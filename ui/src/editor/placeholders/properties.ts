// The two property operations behind the placeholder help: the project property prompt and
// Create property from selection (name, value and the scope to store it in).
import { expansionSnapshot, systemInfo } from '../../bridge/host';
import type { ExpansionSnapshot, SystemInfo } from '../../bridge/records';
import { i18n } from '../../i18n/i18n.svelte';
import type { Property } from '../../model/records';
import { ui as defaultUi, type UiStore } from '../../stores/ui.svelte';
import { workspace as defaultWorkspace, type Workspace } from '../../stores/workspace.svelte';
import { cut, validPropertyName } from './logic';

type OwnerScope = 'Project' | 'TestSuite' | 'TestCase';

interface ScopeChoice {
  scope: OwnerScope;
  label: string;
  list: Property[];
}

export class PlaceholderProperties {
  private system: Promise<SystemInfo | undefined> | undefined;

  constructor(
    readonly ws: Workspace = defaultWorkspace,
    readonly ui: UiStore = defaultUi,
  ) {}

  // System values are asked for once; a failed fetch counts as none.
  private systemValues(): Promise<SystemInfo | undefined> {
    this.system ??= systemInfo().catch(() => undefined);
    return this.system;
  }

  // A fresh snapshot for the project, suite and case of a node.
  async snapshot(nodeId: string): Promise<ExpansionSnapshot> {
    const node = this.ws.index.get(nodeId);
    if (!node) return { scopes: {}, system: {}, env: {} };
    const system = await this.systemValues();
    // The scopes come from the engine; the system values are laid in here, so the (large)
    // environment map is not sent to the engine and back on every keystroke.
    const snapshot = await expansionSnapshot(node.entry.project, {
      environmentId: this.ws.environments.active(node.entry.project),
      testSuiteId: node.suite?.id,
      testCaseId: node.suite ? node.testCase?.id : undefined,
    });
    return { ...snapshot, system: system?.properties ?? {}, env: system?.env ?? {} };
  }

  async editProjectProperty(nodeId: string, name: string): Promise<void> {
    const node = this.ws.index.get(nodeId);
    if (!node) return;
    const list = node.entry.project.properties;
    const existing = list.find((p) => p.name === name);
    const t = i18n.t;
    const value = await this.ui.prompt({
      title: t(existing ? 'ws.prop.editTitle' : 'ws.prop.createTitle', { name }),
      message: t('ws.prop.message', { name }),
      label: t('common.value'),
      value: existing?.value ?? '',
      confirm: t(existing ? 'ws.change' : 'restNew.create'),
    });
    if (value === undefined) return;
    this.ws.edit(nodeId, () => {
      if (existing) existing.value = value;
      else list.push({ name, value });
    });
    this.ui.notify(t(existing ? 'ws.prop.changed' : 'ws.prop.created', { name }));
  }

  private scopes(nodeId: string): ScopeChoice[] {
    const node = this.ws.index.get(nodeId);
    if (!node) return [];
    const t = i18n.t;
    const choices: ScopeChoice[] = [{ scope: 'Project', label: t('ws.scope.project', { name: node.entry.project.name }), list: node.entry.project.properties }];
    if (node.suite) choices.push({ scope: 'TestSuite', label: t('ws.scope.suite', { name: node.suite.name }), list: node.suite.properties });
    if (node.testCase) choices.push({ scope: 'TestCase', label: t('ws.scope.case', { name: node.testCase.name }), list: node.testCase.properties });
    return choices;
  }

  // Asks for name, value and scope; the new placeholder's inner text, or nothing.
  async extractProperty(nodeId: string, selected: string, proposed: string): Promise<string | undefined> {
    const choices = this.scopes(nodeId);
    const node = this.ws.index.get(nodeId);
    if (!node || choices.length === 0) return undefined;
    const t = i18n.t;
    let values = { name: proposed, value: selected, scope: 'Project' };
    for (let attempt = 0; attempt < 50; attempt++) {
      const answer = await this.ui.form({
        title: t('ws.extract.title'),
        message: t('ws.extract.message'),
        confirm: t('restNew.create'),
        fields: [
          {
            key: 'name',
            label: t('common.name'),
            value: values.name,
            placeholder: t('ws.extract.placeholder'),
            hint: (v) => {
              const choice = choices.find((c) => c.scope === v['scope']) ?? choices[0]!;
              const found = choice.list.find((p) => p.name === (v['name'] ?? '').trim());
              return found ? t('ws.extract.exists', { scope: choice.label, value: cut(found.value, 60) }) : undefined;
            },
          },
          { key: 'value', label: t('common.value'), value: values.value },
          {
            key: 'scope',
            label: t('ws.extract.scope'),
            value: values.scope,
            options: choices.map((c) => ({ value: c.scope, label: c.label })),
            visible: () => choices.length > 1,
          },
        ],
      });
      if (!answer) return undefined;
      values = { name: answer['name'] ?? '', value: answer['value'] ?? '', scope: answer['scope'] ?? 'Project' };
      const name = values.name.trim();
      if (!validPropertyName(name)) {
        this.ui.notify(t('ws.extract.badName'), 'error');
        continue;
      }
      const choice = choices.find((c) => c.scope === values.scope) ?? choices[0]!;
      const existing = choice.list.find((p) => p.name === name);
      if (existing) {
        const decision = await this.ui.ask({
          title: t('ws.exists.title', { name }),
          message: t('ws.exists.message', { value: existing.value === '' ? t('ws.empty') : existing.value }),
          buttons: [
            { value: 'overwrite', label: t('ws.overwrite'), style: 'danger' },
            { value: 'other', label: t('ws.otherName') },
            { value: 'cancel', label: t('common.cancel') },
          ],
          escape: 'other',
        });
        if (decision === 'other') continue;
        if (decision !== 'overwrite') return undefined;
      }
      this.ws.edit(nodeId, () => {
        if (existing) existing.value = values.value;
        else choice.list.push({ name, value: values.value });
      });
      this.ui.notify(t('ws.extract.created', { name, scope: choice.label }));
      return `#${choice.scope}#${name}`;
    }
    return undefined;
  }

  // Changes whenever a property the node's editors can name changes (project with its active
  // environment, suite, case). Read inside a derived: the workspace's version makes it reactive,
  // and an equal text stops the change there, so typing in a body does not count.
  version(nodeId: string): string {
    void this.ws.version;
    const node = this.ws.index.get(nodeId);
    if (!node) return '';
    const project = node.entry.project;
    const environmentId = this.ws.environments.active(project);
    const environment = project.environments?.find((e) => e.id === environmentId);
    return JSON.stringify([project.properties, environment?.properties ?? null, node.suite?.properties ?? null, node.testCase?.properties ?? null]);
  }

  // The editor help for a node's body editor; `version` (see above) is kept with the options, so
  // a new version makes a new extension, which marks the text again.
  optionsFor(nodeId: string, version?: string) {
    return {
      version,
      snapshot: () => this.snapshot(nodeId),
      editProperty: (name: string) => void this.editProjectProperty(nodeId, name),
      extractProperty: (selected: string, proposed: string) => this.extractProperty(nodeId, selected, proposed),
    };
  }
}

export const placeholderProperties = new PlaceholderProperties();
