// Adding, copying, renaming and deleting nodes of the open projects.
import { i18n } from '../../i18n/i18n.svelte';
import * as create from '../../model/create';
import * as edit from '../../model/edit';
import type { Project, SoapInterface, SoapRequest } from '../../model/records';
import type { Workspace } from '../workspace.svelte';
import { unchanged } from './change';

export class NodeOperations {
  constructor(private readonly ws: Workspace) {}

  // `body` is the generated sample when the caller has one.
  addRequest(operationId: string, body?: string): SoapRequest {
    const ref = this.ws.node(operationId);
    const request = create.newSoapRequest(ref.iface!, ref.operation!, body);
    this.ws.edit(operationId, ({ operation }) => operation!.requests.push(request));
    this.ws.selection.toggle(operationId, true);
    this.ws.selection.select(request.id);
    return request;
  }

  // A new request from the tree, its menu or the operation's view: a fresh sample of the
  // description; without one (no description, or it cannot be read) the operation's first
  // request's body, else empty.
  async newRequest(operationId: string): Promise<SoapRequest | undefined> {
    const ref = this.ws.index.get(operationId);
    if (!ref?.iface || !ref.operation) return undefined;
    const body = await this.freshSample(ref.project, ref.iface, ref.operation.name);
    // The operation may have been deleted while the sample was written.
    return this.ws.index.get(operationId)?.operation ? this.addRequest(operationId, body) : undefined;
  }

  // Only from the stored documents: without them the engine would fetch the description over the
  // network (no credentials, long time-out) just to add a request.
  private async freshSample(project: Project, iface: SoapInterface, operation: string): Promise<string | undefined> {
    const stored = project.definitions[iface.definitionUrl];
    if (!iface.definitionUrl || !stored?.length) return undefined;
    try {
      return await this.ws.host.sampleMessage(iface.definitionUrl, operation, 'request', iface.bindingName, stored, project.id);
    } catch {
      return undefined;
    }
  }

  duplicateRequest(id: string): void {
    if (this.ws.node(id).kind !== 'request') return;
    const copy = this.ws.edit(id, ({ operation, request }) => edit.duplicateSoapRequest(operation!.requests, request!, i18n.language));
    if (copy) this.ws.selection.select(copy.id);
  }

  rename(id: string, name: string): boolean {
    return this.ws.edit(id, (ref) => edit.renameNode(ref, name) || unchanged) === true;
  }

  delete(id: string): boolean {
    const deletion = this.ws.edit(id, (ref) => edit.deleteNode(ref) ?? unchanged);
    if (!deletion) return false;
    for (const requestId of deletion.requestIds) this.ws.responses.delete(requestId);
    for (const ifaceId of deletion.interfaceIds) this.ws.parsed.delete(ifaceId);
    this.ws.selection.select(deletion.select ?? null);
    return true;
  }

  addTestSuite(projectId: string): void {
    const suite = create.newTestSuite(this.ws.node(projectId).project, i18n.language);
    this.ws.edit(projectId, ({ project }) => project.testSuites.push(suite));
    this.ws.selection.toggle(projectId, true);
    this.ws.selection.toggle(suite.id, true);
    this.ws.selection.select(suite.testCases[0]!.id);
  }

  addTestCase(suiteId: string): void {
    const testCase = create.newTestCase(this.ws.node(suiteId).suite!, i18n.language);
    this.ws.edit(suiteId, ({ suite }) => suite!.testCases.push(testCase));
    this.ws.selection.toggle(suiteId, true);
    this.ws.selection.select(testCase.id);
  }

  duplicate(id: string): void {
    const ref = this.ws.node(id);
    if (ref.kind === 'request') return this.duplicateRequest(id);
    if (ref.kind === 'testStep') {
      const copy = this.ws.steps.change(ref.testCase!.id, (testCase) => edit.duplicateStep(testCase, ref.step!, i18n.language));
      if (copy) this.ws.selection.select(copy.id);
      return;
    }
    const copy = this.ws.edit(id, ({ kind, suite, testCase, mockOperation, mockResponse }) => {
      if (kind === 'testCase') return edit.duplicateTestCase(suite!, testCase!, i18n.language);
      if (kind === 'mockResponse') return edit.duplicateMockResponse(mockOperation!, mockResponse!, i18n.language);
      return unchanged;
    });
    if (copy) this.ws.selection.select(copy.id);
  }

  moveRestRequestToMethod(id: string, method: Parameters<typeof edit.moveRestRequestToMethod>[1]): void {
    if (this.ws.node(id).kind !== 'restRequest') return;
    this.ws.edit(id, (ref) => edit.moveRestRequestToMethod(ref, method) ?? unchanged);
  }
}
