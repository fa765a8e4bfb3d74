// The bridge an IDE plug-in places in window.__velmoraIde before the page starts.
export type IdeView = 'full' | 'nav' | 'detail';

export interface IdeBridge {
  call(command: string, args: Record<string, unknown>): Promise<unknown>;
  on(event: string, handler: (payload: unknown) => void): () => void;
  projectPath?: string;
  importFrom?: string;
  view?: IdeView;
  nodeId?: string;
  sidebar?: { singleClickOpen?: boolean; singleClickExpand?: boolean };
  locale?: string;
}

// What the desktop shell offers: the message handler with reply registered by the host.
export interface ShellChannel {
  postMessage(message: { cmd: string; args: Record<string, unknown> }): Promise<unknown>;
}

// The slice of `window` the binding reads.
export interface BridgeWindow {
  __velmoraIde?: IdeBridge;
  __velmoraEvent?: (event: string, payload: unknown) => boolean;
  webkit?: { messageHandlers?: { velmora?: ShellChannel } };
  navigator?: { userAgent: string; clipboard?: { writeText(text: string): Promise<void>; readText(): Promise<string> } };
}
