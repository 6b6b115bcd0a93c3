// A web-process extension for the memory bench: it gives the page one
// function, window.__benchCollectGarbage(), that makes JavaScriptCore collect
// the whole heap at once and answers the heap's own figures (its size and
// capacity in bytes, its object count, ...) as an object. A page can no
// longer ask for a collection itself, and the collector runs a full
// collection only once the heap has grown enough, never at rest, so without
// this a reading of the web process lands anywhere between one collection
// and the next. Loaded only into the benches' windows.

#include <JavaScriptCore/JavaScript.h>
#include <webkit2/webkit-web-extension.h>

#include <string>

// JavaScriptCore exports these for its own test tools without a public header.
extern "C" void JSSynchronousGarbageCollectForDebugging(JSContextRef context);
extern "C" JSObjectRef JSGetMemoryUsageStatistics(JSContextRef context);

namespace {

std::string utf8(JSStringRef text) {
  std::string out(JSStringGetMaximumUTF8CStringSize(text), '\0');
  out.resize(JSStringGetUTF8CString(text, out.data(), out.size()) - 1);
  return out;
}

JSCValue* collect_garbage(gpointer global_context) {
  const auto context = static_cast<JSGlobalContextRef>(global_context);
  JSSynchronousGarbageCollectForDebugging(context);
  JSStringRef json = JSValueCreateJSONString(context, JSGetMemoryUsageStatistics(context), 0, nullptr);
  const std::string figures = json ? utf8(json) : "null";
  if (json) JSStringRelease(json);
  return jsc_value_new_from_json(jsc_context_get_current(), figures.c_str());
}

void on_window_object_cleared(WebKitScriptWorld*, WebKitWebPage*, WebKitFrame* frame, gpointer) {
  if (!webkit_frame_is_main_frame(frame)) return;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  JSGlobalContextRef global_context = webkit_frame_get_javascript_global_context(frame);
  G_GNUC_END_IGNORE_DEPRECATIONS
  JSCContext* context = webkit_frame_get_js_context(frame);
  JSCValue* function = jsc_value_new_function(context, "__benchCollectGarbage", G_CALLBACK(collect_garbage),
                                              global_context, nullptr, JSC_TYPE_VALUE, 0);
  jsc_context_set_value(context, "__benchCollectGarbage", function);
  g_object_unref(function);
  g_object_unref(context);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension*) {
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(on_window_object_cleared),
                   nullptr);
}
