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
  // Absent from shells that cannot stream.
  streamFileSrc?(address: string): string;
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
  streamFileSrc: () => "",
};

function bridge(): Bridge {
  return window.__QUARNELLE_IPC__ ?? absentBridge;
}

// Commands without arguments may be called with none. `{}` is meant: an
// argument record whose members are all optional is assignable from it.
// eslint-disable-next-line @typescript-eslint/no-empty-object-type
type ArgsOf<N extends CommandName> = {} extends CommandArgs[N] ? [args?: CommandArgs[N]] : [args: CommandArgs[N]];

// Arguments cross to the shell as plain JSON: a page's reactive objects
// (Vue proxies) cannot be posted as they are, and would otherwise be lost
// without an answer. A call that cannot be sent fails like a refused one.
function plainArguments(args: unknown): unknown {
  return args === undefined ? {} : JSON.parse(JSON.stringify(args));
}

function send(name: string, args: unknown): Promise<unknown> {
  try {
    return bridge().invoke(name, plainArguments(args));
  } catch (error) {
    return Promise.reject(error instanceof Error ? error : new Error(String(error)));
  }
}

export function invoke<N extends CommandName>(name: N, ...args: ArgsOf<N>): Promise<CommandResults[N]> {
  return send(name, args[0]) as Promise<CommandResults[N]>;
}

// The shell's own plugin commands ("plugin:dialog|open" …), granted by its
// permission table.
export type PluginCommand = `plugin:${string}|${string}`;

export function invokePlugin<T = unknown>(name: PluginCommand, args: Record<string, unknown> = {}): Promise<T> {
  return send(name, args) as Promise<T>;
}

export function listenRaw(name: string, callback: (payload: unknown) => void): () => void {
  return bridge().listen(name, (event) => callback(event.payload));
}

// The address under which the window shows a local media file.
export function mediaUrl(absolutePath: string): string {
  return bridge().convertFileSrc(absolutePath);
}

// The address the window's player streams a media address from (the
// program's loopback listener), or "" when the page must read the file into
// a copy of its own instead.
export function mediaStreamUrl(address: string): string {
  return bridge().streamFileSrc?.(address) ?? "";
}
