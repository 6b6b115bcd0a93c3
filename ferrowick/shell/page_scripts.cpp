// Scripts that run in the page before its own: the bridge object
// `window.__QUARNELLE_IPC__`, and the page halves of the opener and dialog
// plugins.

#include <string>

#include "ferrowick/shell/shell_impl.h"

namespace ferrowick::shell {

std::string bridge_page_script(std::string_view media_scheme, std::string_view stream_base) {
  std::string script = R"JS((() => {
  if (window.__QUARNELLE_IPC__) return;
  const handler = window.webkit.messageHandlers.ipc;
  const listeners = new Map();
  const ipc = {
    invoke(cmd, args) {
      const message = { cmd: String(cmd), args: args === undefined ? {} : args };
      return handler.postMessage(message).then((text) => {
        const reply = JSON.parse(text);
        if (reply.ok) return reply.value;
        throw reply.error;
      });
    },
    listen(name, callback) {
      if (!listeners.has(name)) listeners.set(name, new Set());
      const entry = (event) => callback(event);
      listeners.get(name).add(entry);
      return () => { const set = listeners.get(name); if (set) set.delete(entry); };
    },
    deliver(name, payload) {
      const set = listeners.get(name);
      if (!set) return;
      for (const callback of Array.from(set)) {
        try { callback({ event: name, payload }); } catch (error) { console.error(error); }
      }
    },
    convertFileSrc(path) {
      return "@MEDIA@://localhost/" + encodeURIComponent(path);
    },
    // The address the page's player streams a media address from, or ""
    // where it must read the file itself.
    streamFileSrc(address) {
      const local = "@MEDIA@://localhost/";
      const base = "@STREAM@";
      return base && String(address).startsWith(local) ? base + String(address).slice(local.length) : "";
    },
  };
  Object.defineProperty(window, "__QUARNELLE_IPC__", { value: Object.freeze(ipc) });
})();)JS";
  const auto fill = [&](std::string_view marker, std::string_view value) {
    for (auto at = script.find(marker); at != std::string::npos; at = script.find(marker, at + value.size())) {
      script.replace(at, marker.size(), value);
    }
  };
  fill("@MEDIA@", media_scheme);
  fill("@STREAM@", stream_base);
  return script;
}

std::string_view opener_page_script() {
  // A primary click on a link with target "_blank", or with Ctrl or Shift
  // (not Meta or Alt), opens web, mail and telephone links in the desktop's
  // default application; other clicks are the page's.
  return R"JS((() => {
  window.addEventListener("click", (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const link = event.composedPath().find((node) => node instanceof HTMLAnchorElement);
    if (!link || !link.href) return;
    if (!(link.target === "_blank" || event.ctrlKey || event.shiftKey)) return;
    let url;
    try { url = new URL(link.href); } catch (_) { return; }
    if (!["http:", "https:", "mailto:", "tel:"].includes(url.protocol)) return;
    event.preventDefault();
    window.__QUARNELLE_IPC__.invoke("plugin:opener|open_url", { url: url.href });
  });
})();)JS";
}

std::string_view dialog_page_script() {
  // alert and confirm become native dialogs. Both go through the message
  // command, the one the permission table grants for every dialog kind; so
  // confirm answers a promise of true or false instead of blocking.
  return R"JS((() => {
  window.alert = (message) => {
    window.__QUARNELLE_IPC__.invoke("plugin:dialog|message", { message: String(message) });
  };
  window.confirm = (message) =>
    window.__QUARNELLE_IPC__.invoke("plugin:dialog|message",
                                    { message: String(message), buttons: "OkCancel" });
})();)JS";
}

}  // namespace ferrowick::shell
