// Imports: the "Import WSDL / OpenAPI" dialog's state and operation, and the SoapUI import flow.
import * as bindings from '../bridge/imports';
import type { ExchangeChoices, LocationImport, SoapUiImport } from '../bridge/imports';
import type { FileFilter } from '../bridge/host';
import { expandTexts, expansionSnapshot, openFileDialog } from '../bridge/host';
import type { HostAuth } from '../bridge/records';
import { i18n, t } from '../i18n/i18n.svelte';
import { addExchange } from '../model/exchange';
import { uniqueName } from '../model/names';
import type { AuthSettings, Project } from '../model/records';
import { errorText, ui as defaultUi, type UiStore } from './ui.svelte';
import { workspace as defaultWorkspace, type Workspace } from './workspace.svelte';

export interface ImportsHost {
  importLocation(url: string, auth?: HostAuth, choices?: ExchangeChoices): Promise<LocationImport>;
  soapUiImport(path: string): Promise<SoapUiImport>;
  openDialog(filters: FileFilter[]): Promise<string | null>;
  // The texts with the project's placeholders expanded (active environment included).
  expand(project: Project, environmentId: string | undefined, texts: string[]): Promise<string[]>;
}

export function defaultImportsHost(): ImportsHost {
  return {
    importLocation: bindings.importLocation,
    soapUiImport: bindings.soapUiImport,
    openDialog: openFileDialog,
    expand: async (project, environmentId, texts) => {
      const snapshot = await expansionSnapshot(project, { environmentId });
      return (await expandTexts(texts, snapshot)).map((result) => result.text);
    },
  };
}

const authFields = ['username', 'password', 'domain', 'workstation', 'token'] as const;

// The filter of the location dialog's file chooser.
export const descriptionFilters = (): FileFilter[] => [
  { name: t('import.filter'), extensions: ['wsdl', 'xml', 'json', 'yaml', 'yml', 'har'] },
];

export class ImportsStore {
  // The dialog's fields; `open` shows it.
  open = $state(false);
  location = $state('');
  // The authentication editor edits `owner.auth`; absent = none.
  owner = $state<{ auth?: AuthSettings }>({});
  authRev = $state(0);
  apply = $state(true);
  // Collections also as a test suite; recordings also as a mock service.
  asTests = $state(false);
  asMock = $state(false);
  busy = $state(false);
  error = $state('');
  // The project the dialog imports into when opened from a project's menu; else the target is
  // the selection's project.
  projectId = $state<string | undefined>(undefined);
  readonly host: ImportsHost;

  constructor(
    readonly ws: Workspace = defaultWorkspace,
    host: Partial<ImportsHost> = {},
    readonly ui: UiStore = defaultUi,
  ) {
    this.host = { ...defaultImportsHost(), ...host };
  }

  get hasAuth(): boolean {
    return this.owner.auth !== undefined && this.owner.auth.type !== 'none';
  }

  get canRun(): boolean {
    return !this.busy && this.location.trim() !== '';
  }

  openDialog(projectId?: string): void {
    this.projectId = projectId;
    this.location = '';
    this.owner = {};
    this.authRev++;
    this.apply = true;
    this.asTests = false;
    this.asMock = false;
    this.error = '';
    this.busy = false;
    this.open = true;
  }

  closeDialog(): void {
    if (!this.busy) this.open = false;
  }

  // The authentication editor's changes of the draft `owner` (not yet a project's record).
  editAuth(change: () => unknown): void {
    change();
    this.authRev++;
  }

  // "File …": the chosen file is imported at once.
  async chooseFile(): Promise<void> {
    if (this.busy) return;
    const path = await this.host.openDialog(descriptionFilters());
    if (!path) return;
    this.location = path;
    await this.run();
  }

  // The dialog's Import: a failure stays in the dialog, success closes it.
  async run(): Promise<void> {
    if (!this.canRun) return;
    this.busy = true;
    this.error = '';
    try {
      await this.importLocation(this.location, this.hasAuth ? this.owner.auth : undefined, this.apply);
      this.open = false;
    } catch (error) {
      this.error = errorText(error);
    } finally {
      this.busy = false;
    }
  }

  // Loads the location and adds what it holds to the target project; nothing changes on failure.
  async importLocation(location: string, auth: AuthSettings | undefined, apply: boolean): Promise<void> {
    const entry = this.target();
    const project = entry.project;
    const sent = auth ? await this.hostAuth(project, auth) : undefined;
    const result = await this.host.importLocation(location, sent, { asTests: this.asTests, asMock: this.asMock });
    const copy = () => (auth && apply ? ($state.snapshot(auth) as AuthSettings) : undefined);
    if (result.kind === 'wsdl') {
      for (const iface of result.interfaces)
        for (const operation of iface.operations)
          for (const request of operation.requests) {
            const given = copy();
            if (given) request.auth = given;
          }
      this.ws.edit(project.id, () => {
        Object.assign(project.definitions, result.definitions);
        project.interfaces.push(...result.interfaces);
      });
      this.reveal(project.id, result.interfaces.map((iface) => iface.id));
    } else if (result.kind === 'exchange') {
      const services = result.part.restServices ?? [];
      for (const service of services)
        for (const resource of service.resources)
          for (const method of resource.methods)
            for (const request of method.requests) {
              const given = copy();
              // The collection's own authentication stays; the dialog's fills only what has none.
              if (given && !request.auth) request.auth = given;
            }
      this.ws.edit(project.id, () => addExchange(project, result.part));
      this.reveal(project.id, services.map((service) => service.id));
      void this.ui.ask({
        title: t('import.exchangeDone', { name: result.name }),
        message: t('import.exchangeAdded', { project: project.name }),
        details: [...result.imported.map((line) => `✓ ${line}`), ...result.skipped.map((line) => `– ${line}`)],
        buttons: [{ value: 'ok', label: 'OK', style: 'primary' }],
      });
    } else {
      const service = result.service;
      for (const resource of service.resources)
        for (const method of resource.methods)
          for (const request of method.requests) {
            const given = copy();
            if (given) request.auth = given;
          }
      this.ws.edit(project.id, () => {
        Object.assign(project.definitions, result.definitions ?? {});
        project.restServices.push(service);
      });
      this.reveal(project.id, [service.id]);
      for (const line of result.report ?? []) this.ui.notify(line, 'error');
    }
  }

  private target() {
    const chosen = this.projectId === undefined ? undefined : this.ws.projects.find((e) => e.project.id === this.projectId);
    return chosen ?? this.ws.files.target();
  }

  private reveal(projectId: string, ids: string[]): void {
    this.ws.selection.toggle(projectId, true);
    for (const id of ids) this.ws.selection.toggle(id, true);
    if (ids[0]) this.ws.selection.select(ids[0]);
  }

  // The authentication to send: its placeholders expanded against the target project.
  private async hostAuth(project: Project, auth: AuthSettings): Promise<HostAuth | undefined> {
    if (auth.type === 'none') return undefined;
    const texts = authFields.map((field) => auth[field] ?? '');
    const expanded = texts.some((text) => text.includes('${'))
      ? await this.host.expand(project, this.ws.environments.active(project), texts)
      : texts;
    const sent: HostAuth = { kind: auth.type };
    authFields.forEach((field, i) => {
      if (expanded[i]) sent[field] = expanded[i];
    });
    return sent;
  }

  // "Import SoapUI project": file dialog, conversion, the new project opens unsaved, the report.
  // With a target path (an IDE's import request) the project is written there and opened from it.
  async importSoapUi(path?: string, target?: string): Promise<boolean> {
    const chosen = path ?? (await this.host.openDialog([{ name: t('file.filterSoapUi'), extensions: ['xml'] }]));
    if (!chosen) return false;
    const result = await this.host.soapUiImport(chosen);
    const project = result.project;
    project.name = uniqueName(
      this.ws.projects.map((entry) => entry.project.name),
      project.name,
    );
    if (target) {
      await this.ws.host.writeProject(target, project);
      await this.ws.files.open(target);
    } else this.ws.files.openImported(project);
    const report = this.ui.ask({
      title: t('ws.imported', { name: project.name }),
      message: target ? t('ws.imported.saved') : t('ws.imported.unsaved', { key: i18n.keys('Mod+S') }),
      details: [...result.imported.map((line) => `✓ ${line}`), ...result.skipped.map((line) => `– ${line}`)],
      buttons: [{ value: 'ok', label: 'OK', style: 'primary' }],
    });
    // An IDE's start-up import is done once the project is open; the report stays up on its own.
    if (!target) await report;
    return true;
  }
}

export const imports = new ImportsStore();
