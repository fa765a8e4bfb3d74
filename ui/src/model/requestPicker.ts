// The requests a step can copy, as the request picker lists and searches them.
import { resourceLabel } from './nodes';
import type { Project } from './records';

export interface PickerEntry {
  requestId: string;
  label: string;
  detail: string;
  // lower-cased words the search looks at
  search: string;
}

// SOAP requests first, then REST requests, in project order.
export function pickerEntries(project: Project): PickerEntry[] {
  const soap = project.interfaces.flatMap((iface) =>
    iface.operations.flatMap((op) =>
      op.requests.map((request) => ({
        requestId: request.id,
        label: `${op.name} › ${request.name}`,
        detail: iface.name,
        search: [iface.name, op.name, request.name].join(' ').toLowerCase(),
      })),
    ),
  );
  const rest = project.restServices.flatMap((service) =>
    service.resources.flatMap((resource) =>
      resource.methods.flatMap((method) =>
        method.requests.map((request) => ({
          requestId: request.id,
          label: `${method.method} ${resourceLabel(resource)} › ${request.name}`,
          detail: service.name,
          search: [service.name, method.method, method.name, resource.name, resource.path, request.name].join(' ').toLowerCase(),
        })),
      ),
    ),
  );
  return [...soap, ...rest];
}

export const pickerLimit = 200;

// Every blank-separated word of the search must occur.
export function pickerMatches(entries: readonly PickerEntry[], query: string): PickerEntry[] {
  const words = query.toLowerCase().split(/\s+/).filter(Boolean);
  return entries.filter((e) => words.every((w) => e.search.includes(w))).slice(0, pickerLimit);
}
