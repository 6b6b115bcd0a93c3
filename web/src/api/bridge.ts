// The page's side of the command bridge (window.__QUARNELLE_IPC__, injected by
// the shell before the page runs). Every command goes through `invoke`, typed
// by the catalogue generated from the core's command registry: a misspelt
// command name or argument key fails the type check, and so the build.
import type { CommandArgs, CommandName, CommandResults } from "./generated/catalogue";

export interface BridgeEvent {
  event: string;
  payload: unknown;
}

export interface Bridge {
  invoke(cmd: string, args?: unknown): Promise<unknown>;
  listen(name: string, callback: (event: BridgeEvent) => void): () => void;
  convertFileSrc(path: string): string;
}

declare global {
  interface Window {
    __QUARNELLE_IPC__?: Bridge;
  }
}

// Without the shell (the page opened on its own) every call fails and no event
// comes; the page still shows.
const absentBridge: Bridge = {
  invoke: () => Promise.reject(new Error("command bridge unavailable")),
  listen: () => () => {},
  convertFileSrc: (path) => path,
};

function bridge(): Bridge {
  return window.__QUARNELLE_IPC__ ?? absentBridge;
}

// Commands without arguments may be called with none.
type ArgsOf<N extends CommandName> = {} extends CommandArgs[N] ? [args?: CommandArgs[N]] : [args: CommandArgs[N]];

export function invoke<N extends CommandName>(name: N, ...args: ArgsOf<N>): Promise<CommandResults[N]> {
  return bridge().invoke(name, args[0] ?? {}) as Promise<CommandResults[N]>;
}

// The shell's own plugin commands ("plugin:dialog|open" …), granted by its
// permission table.
export type PluginCommand = `plugin:${string}|${string}`;

export function invokePlugin<T = unknown>(name: PluginCommand, args: Record<string, unknown> = {}): Promise<T> {
  return bridge().invoke(name, args) as Promise<T>;
}

export function listenRaw(name: string, callback: (payload: unknown) => void): () => void {
  return bridge().listen(name, (event) => callback(event.payload));
}

// The address under which the window shows a local media file.
export function mediaUrl(absolutePath: string): string {
  return bridge().convertFileSrc(absolutePath);
}
