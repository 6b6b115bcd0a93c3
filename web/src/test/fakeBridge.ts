// A typed fake of the shell's command bridge for page tests: answers commands
// from handlers, records every call and delivers events as the shell does.
import type { Bridge, BridgeEvent } from "@/api/bridge";
import type { CommandArgs, CommandName, CommandResults } from "@/api/generated/catalogue";

type Handler<N extends CommandName> = (args: CommandArgs[N]) => CommandResults[N] | Promise<CommandResults[N]>;

export interface FakeBridge {
  calls: { cmd: string; args: unknown }[];
  answer<N extends CommandName>(name: N, handler: Handler<N>): void;
  answerPlugin(name: string, handler: (args: Record<string, unknown>) => unknown): void;
  emit(name: string, payload: unknown): void;
}

export function installFakeBridge(): FakeBridge {
  const handlers = new Map<string, (args: never) => unknown>();
  const listeners = new Map<string, Set<(event: BridgeEvent) => void>>();
  const calls: { cmd: string; args: unknown }[] = [];
  const bridge: Bridge = {
    async invoke(cmd, args) {
      calls.push({ cmd, args });
      const handler = handlers.get(cmd);
      if (!handler) throw `Command ${cmd} not found`;
      return handler(args as never);
    },
    listen(name, callback) {
      if (!listeners.has(name)) listeners.set(name, new Set());
      listeners.get(name)!.add(callback);
      return () => listeners.get(name)?.delete(callback);
    },
    convertFileSrc: (path) => `asset://localhost/${encodeURIComponent(path)}`,
  };
  Object.defineProperty(window, "__QUARNELLE_IPC__", { value: bridge, configurable: true, writable: true });
  return {
    calls,
    answer(name, handler) {
      handlers.set(name, handler as (args: never) => unknown);
    },
    answerPlugin(name, handler) {
      handlers.set(name, handler as (args: never) => unknown);
    },
    emit(name, payload) {
      for (const callback of listeners.get(name) ?? []) callback({ event: name, payload });
    },
  };
}
