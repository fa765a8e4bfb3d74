// Which view shows a selected node of each kind. A kind without an entry shows the plain
// node header (NodePlaceholder). Each view takes the node's id and reads its records through
// the workspace index.
import type { Component } from 'svelte';
import type { NodeKind } from '../../model/records';
import LoadTestView from '../load/LoadTestView.svelte';
import MockOperationView from '../mocks/MockOperationView.svelte';
import MockResponseView from '../mocks/MockResponseView.svelte';
import MockServiceView from '../mocks/MockServiceView.svelte';
import ProjectView from '../project/ProjectView.svelte';
import RequestView from '../requests/RequestView.svelte';
import RestNodeView from '../requests/RestNodeView.svelte';
import RestRequestView from '../requests/RestRequestView.svelte';
import SoapNodeView from '../requests/SoapNodeView.svelte';
import StepView from '../testing/StepView.svelte';
import TestCaseView from '../testing/TestCaseView.svelte';
import TestSuiteView from '../testing/TestSuiteView.svelte';

export interface NodeViewProps {
  id: string;
}

export const nodeViews: Partial<Record<NodeKind, Component<NodeViewProps>>> = {
  project: ProjectView,
  interface: SoapNodeView,
  operation: SoapNodeView,
  request: RequestView,
  restService: RestNodeView,
  restResource: RestNodeView,
  restMethod: RestNodeView,
  restRequest: RestRequestView,
  testSuite: TestSuiteView,
  testCase: TestCaseView,
  testStep: StepView,
  loadTest: LoadTestView,
  mockService: MockServiceView,
  mockOperation: MockOperationView,
  mockResponse: MockResponseView,
};
