// Adds what a collection or recording import gave (the engine's `part`) to a project, as the
// engine's addExchange does for velmora-cli: properties by name (the imported value wins),
// environments and suites appended with unique names, mocks with unique names on free ports.
import { namesOf, uniqueName } from './names';
import { newMockService } from './create';
import type { ExchangePart, Project } from './records';

export type { ExchangePart };

export function addExchange(project: Project, part: ExchangePart): void {
  for (const property of part.properties ?? []) {
    const same = project.properties.find((p) => p.name === property.name);
    if (same) same.value = property.value;
    else project.properties.push(property);
  }
  for (const environment of part.environments ?? []) {
    const list = (project.environments ??= []);
    environment.name = uniqueName(namesOf(list), environment.name);
    list.push(environment);
  }
  project.restServices.push(...(part.restServices ?? []));
  for (const suite of part.testSuites ?? []) {
    suite.name = uniqueName(namesOf(project.testSuites), suite.name);
    project.testSuites.push(suite);
  }
  for (const mock of part.mockServices ?? []) {
    const fresh = newMockService(project, mock.name);
    project.mockServices.push({ ...mock, name: fresh.name, port: fresh.port });
  }
}
