// Small hand-built projects for the model and store tests.
import type { Project, RestRequest, SoapRequest, TestStep } from './records';

export function soapRequest(id: string, name: string, body = ''): SoapRequest {
  return { id, name, endpoint: 'http://svc/' + id, body, headers: [], timeoutMs: 60000 };
}

export function restRequest(id: string, name: string): RestRequest {
  return { id, name, endpoint: 'http://api', params: [], headers: [], mediaType: '', body: '', timeoutMs: 60000 };
}

export function requestStep(id: string, name: string, body = ''): TestStep {
  return {
    id,
    name,
    type: 'request',
    interfaceId: 'if1',
    operationId: 'op1',
    request: { ...soapRequest(id, name, body) },
    assertions: [],
  };
}

// One of everything: interface/operation/requests, REST service, suite with steps, mock service.
export function sampleProject(id = 'p1'): Project {
  return {
    id,
    name: 'Shop',
    properties: [{ name: 'host', value: 'localhost' }],
    interfaces: [
      {
        id: 'if1',
        name: 'OrderBinding',
        soapVersion: '1.1',
        bindingName: '{urn:o}OrderBinding',
        definitionUrl: 'http://svc/orders?wsdl',
        endpoints: ['http://svc/orders'],
        operations: [
          { id: 'op1', name: 'GetOrder', soapAction: '', requests: [soapRequest('r1', 'Request 1'), soapRequest('r2', 'Request 2'), soapRequest('r3', 'Request 3')] },
          { id: 'op2', name: 'PutOrder', soapAction: '', requests: [soapRequest('r4', 'Only')] },
        ],
      },
    ],
    definitions: { 'http://svc/orders?wsdl': [{ url: 'http://svc/orders?wsdl', content: '<definitions/>' }] },
    board: ['r2', 'rr1'],
    collections: [{ id: 'c1', name: 'Favourites', items: ['r2', 'gone'] }],
    restServices: [
      {
        id: 'rs1',
        name: 'Pets',
        endpoints: ['http://api'],
        resources: [
          {
            id: 'res1',
            name: 'pets',
            path: '/pets',
            params: [{ name: 'limit', value: '10', style: 'query' }],
            methods: [{ id: 'm1', name: 'GET', method: 'GET', params: [], requests: [restRequest('rr1', 'Request 1')] }],
          },
        ],
      },
    ],
    testSuites: [
      {
        id: 's1',
        name: 'Suite',
        properties: [],
        testCases: [
          {
            id: 'tc1',
            name: 'Case',
            abortOnError: true,
            properties: [],
            steps: [
              requestStep('st1', 'Login'),
              {
                id: 'st2',
                name: 'Move',
                type: 'transfer',
                transfers: [
                  {
                    name: 'Transfer 1',
                    source: { step: 'Login', property: 'Response', path: '' },
                    target: { step: '#TestCase#', property: 'token', path: '' },
                    setNullOnMissingSource: true,
                    ignoreEmpty: false,
                    transferToAll: false,
                  },
                ],
              },
              requestStep('st3', 'Order', '<t>${Login#Response}</t> ${Login} ${Other#Response}'),
              { id: 'st4', name: 'Jump', type: 'goto', conditions: [{ name: 'Condition 1', expression: '//x', targetStep: 'Login' }] },
            ],
            loadTests: [{ id: 'lt1', name: 'Load test', threads: 5, limitType: 'time', limit: 60, rampUpSec: 0, delayMs: 0 }],
          },
        ],
      },
    ],
    mockServices: [
      {
        id: 'ms1',
        name: 'Mock',
        port: 8088,
        path: '/mock',
        operations: [
          {
            id: 'mo1',
            name: 'GetOrder',
            kind: 'soap',
            dispatch: 'rules',
            rules: [{ name: 'Rule 1', source: 'body', expression: '//id', value: '1', response: 'Response 1' }],
            expression: '',
            script: '',
            defaultResponse: 'Response 1',
            responses: [
              { id: 'mr1', name: 'Response 1', status: 200, mediaType: 'text/xml', delayMs: 0, headers: [], body: '' },
              { id: 'mr2', name: 'Response 2', status: 500, mediaType: 'text/xml', delayMs: 0, headers: [], body: '' },
            ],
          },
        ],
      },
    ],
  };
}
