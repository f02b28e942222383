/* A host's own windows for what the server would show: folder and save dialogs, the printer choice, the
   report preview and designer, error boxes. A plain C interface of libcomrt, so that a host in any language
   (or built with any compiler) installs its services the same way: a table of functions and a context handed
   back to each of them. Without one, the server's default stands: headless (never a window, never a wait), or
   its desktop windows when the process has a display. */
#pragma once

#include "platform/com/ComApi.h"

/* What a save dialog is asked for: UTF-8 texts, NUL-terminated, never NULL, valid during the call. */
typedef struct NvsSaveFileRequest {
  const char* title;
  const char* initialFolder;
  const char* fileName;
  const char* filter; /* "Description|*.ext|..." pairs */
  const char* defaultExtension;
} NvsSaveFileRequest;

/* The host's services. Texts handed to a function are UTF-8, NUL-terminated and valid during the call; a text
   a function hands back is UTF-8 allocated with malloc (strdup), and the runtime frees it with free(). A NULL
   function leaves that service to the server's default. The functions may be called from any thread, from
   several threads at once; each calling thread waits for its call to return. */
typedef struct NvsUiServices {
  /* sizeof(NvsUiServices) as the host was compiled: the runtime refuses a table smaller than its own. */
  size_t size;
  /* Handed back as the first argument of every function; the runtime never reads it. */
  void* context;
  /* The folder the user chose, or NULL when cancelled. flags are the BrowseDialog flags the caller gave. */
  char* (*browseForFolder)(void* context, const char* title, int32_t flags);
  /* The file to save to, or NULL when cancelled. */
  char* (*chooseSaveFile)(void* context, const NvsSaveFileRequest* request);
  /* Nonzero when the user accepted: *printerName then is the printer (NULL or "" for the default printer),
     and *copies, which arrives holding the copies asked, the copies to print (fewer than one fails the print).
     *printerName arrives NULL; a text the function leaves there is freed whether the user accepted or not. */
  BOOL (*choosePrinter)(void* context, const char* currentPrinter, char** printerName, int32_t* copies);
  /* Shows a prepared report, a rendered document file; zero when no preview is available. */
  BOOL (*showPreview)(void* context, const char* title, const char* documentFile);
  /* Opens a report template in a designer; zero when no designer is available. */
  BOOL (*runDesigner)(void* context, const char* templateFile);
  /* An error the server would show in a message box. A failed start-up of the server is shown while the
     server module is being loaded, inside the host's own dlopen: the function must not wait there for another
     thread that may load a library. */
  void (*showError)(void* context, const char* caption, const char* message);
} NvsUiServices;

NVS_EXTERN_C_BEGIN

/* Installs the host's services, copying the table; NULL restores the server's default. Installed before the
   first class is activated, they also keep the server from loading its desktop windows (GTK). A call already
   under way on another thread finishes with the table it started with, so the old context and functions must
   stay valid until no server call is under way (for example, until after CoUninitialize). S_OK, or E_INVALIDARG for a table
   whose size is too small. */
NVS_COMRT_API HRESULT SetHostUiServices(const NvsUiServices* services);

NVS_EXTERN_C_END
