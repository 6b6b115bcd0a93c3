// The page's side of the command bridge and of back-end events.
const bridge = window.__QUARNELLE_IPC__;

export function invoke(command, args = {}) {
  return bridge.invoke(command, args);
}

export function listen(eventName, callback) {
  return bridge.listen(eventName, (event) => callback(event.payload));
}

// Text of a failed call: a CommandError object or a plain string.
export function errorText(error) {
  if (error && typeof error === "object" && "message" in error) return String(error.message);
  return String(error);
}
