// Owning handles for the GLib/GTK/poppler objects the desktop windows hold: one alias per kind, freed with
// the library's own call.
#pragma once

#include <glib-object.h>
#include <glib.h>

#include <memory>
#include <utility>

namespace nvs::platform::desktop::detail {

struct GObjectUnref {
  void operator()(gpointer aObject) const { g_object_unref(aObject); }
};
/// A reference to a GObject (a poppler document or page, print settings, a pixbuf).
template <typename T> using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GFree {
  void operator()(gpointer aMemory) const { g_free(aMemory); }
};
/// A string GLib allocated.
using GCharPtr = std::unique_ptr<gchar, GFree>;

struct GErrorFree {
  void operator()(GError* aError) const { g_error_free(aError); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

/// Connects aCallback to aSignal of aInstance with a copy of aData as its data, which the connection owns: it
/// is freed when the handler is disconnected or the instance goes.
template <typename Data>
gulong ConnectOwning(gpointer aInstance, const char* aSignal, GCallback aCallback, Data aData) {
  return g_signal_connect_data(
      aInstance, aSignal, aCallback, new Data(std::move(aData)),
      [](gpointer aOwned, GClosure*) { delete static_cast<Data*>(aOwned); }, GConnectFlags(0));
}

} // namespace nvs::platform::desktop::detail
