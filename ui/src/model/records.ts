// The project records as the page holds them; field names are those of the project file and the
// engine, defined in the description of the engine's commands (src/api/engine-api.json).
// Optional fields are absent rather than empty/false.
import type { HttpMethod, TestStep } from '../bridge/engineApi';

export type {
  Assertion,
  AssertionType,
  AuthSettings,
  AuthType,
  Collection,
  DefinitionFile,
  DelayStep,
  Environment,
  ExchangePart,
  GotoCondition,
  GotoStep,
  HeaderEntry,
  HttpMethod,
  LoadTest,
  MockDispatch,
  MockOperation,
  MockResponse,
  MockRule,
  MockService,
  MockWssCheck,
  OAuth2Settings,
  OAuthGrant,
  Project,
  PropertiesStep,
  Property,
  PropertyTransfer,
  RestMethod,
  RestParam,
  RestParamStyle,
  RestRequest,
  RestRequestStep,
  RestResource,
  RestService,
  ScriptStep,
  SoapInterface,
  SoapOperation,
  SoapRequest,
  SoapRequestStep,
  StepBase,
  TestCase,
  TestStep,
  TestSuite,
  TransferEnd,
  TransferStep,
  WssSettings,
} from '../bridge/engineApi';

export const httpMethods = ['GET', 'POST', 'PUT', 'PATCH', 'DELETE', 'HEAD', 'OPTIONS'] as const satisfies readonly HttpMethod[];

export type StepType = TestStep['type'];
export const stepTypes: StepType[] = ['request', 'restRequest', 'transfer', 'properties', 'delay', 'goto', 'script'];

export const nodeKinds = [
  'project',
  'interface',
  'operation',
  'request',
  'restService',
  'restResource',
  'restMethod',
  'restRequest',
  'testSuite',
  'testCase',
  'testStep',
  'loadTest',
  'mockService',
  'mockOperation',
  'mockResponse',
] as const;
export type NodeKind = (typeof nodeKinds)[number];
