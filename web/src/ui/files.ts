// File choosers through the shell's dialog plugin (the permission table
// grants plugin:dialog|open and |save to the main window). A cancel answers
// null. GUI tests answer the next dialog through the test control channel.
import { invokePlugin } from "@/api/bridge";

export interface FileFilter {
  name: string;
  extensions: string[];
}

export interface OpenOptions {
  title?: string;
  filters?: FileFilter[];
  defaultPath?: string;
  directory?: boolean;
}

export function chooseFile(options: OpenOptions = {}): Promise<string | null> {
  return invokePlugin<string | null>("plugin:dialog|open", { ...options, multiple: false });
}

export async function chooseFiles(options: OpenOptions = {}): Promise<string[]> {
  const answer = await invokePlugin<string[] | string | null>("plugin:dialog|open", { ...options, multiple: true });
  if (answer === null) return [];
  return Array.isArray(answer) ? answer : [answer];
}

export function chooseFolder(options: Omit<OpenOptions, "directory" | "filters"> = {}): Promise<string | null> {
  return invokePlugin<string | null>("plugin:dialog|open", { ...options, directory: true, multiple: false });
}

export function chooseSavePath(options: Omit<OpenOptions, "directory"> = {}): Promise<string | null> {
  return invokePlugin<string | null>("plugin:dialog|save", { ...options });
}

// Opens a folder or file in the desktop's file manager.
export function revealInFolder(path: string): Promise<unknown> {
  return invokePlugin("plugin:opener|reveal_item_in_dir", { path });
}

export function openUrl(url: string): Promise<unknown> {
  return invokePlugin("plugin:opener|open_url", { url });
}
