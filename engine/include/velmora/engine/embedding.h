/* The engine's C embedding interface: what a host that is not written against Qt calls to run
   the application. Plain C: no Qt or C++ types cross it, and no exception leaves it (failures
   are null handles or false, and the engine writes its own line on standard error).

   A host makes a view controller from a project record and a size, registers the platform
   plugins through the engine's registrars, puts the view's native window into its own window,
   offers every message of its top-level window to the engine first, and destroys the controller
   when its window goes away. Every call is made on the thread that runs the host's window. */
#ifndef VELMORA_ENGINE_EMBEDDING_H
#define VELMORA_ENGINE_EMBEDDING_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#if defined(VELMORA_ENGINE_BUILDING)
#define VELMORA_ENGINE_API __declspec(dllexport)
#else
#define VELMORA_ENGINE_API __declspec(dllimport)
#endif
#else
#define VELMORA_ENGINE_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VelmoraViewController *VelmoraViewControllerRef;
typedef struct VelmoraEngine *VelmoraEngineRef;
typedef struct VelmoraView *VelmoraViewRef;
/* What a plugin library's registration entry receives,
       void <Name>PluginRegisterWithRegistrar(VelmoraPluginRegistrarRef registrar); */
typedef struct VelmoraPluginRegistrar *VelmoraPluginRegistrarRef;

/* A native window (HWND on Windows, the window id of the view's native window elsewhere) and a
   native monitor (HMONITOR on Windows). */
typedef void *VelmoraNativeWindow;
typedef void *VelmoraNativeMonitor;

/* What the host tells the engine about the application. Texts are UTF-8; the engine copies
   everything it needs during VelmoraViewControllerCreate. */
typedef struct {
    size_t struct_size;           /* sizeof(VelmoraProject) */
    const char *data_path;        /* the folder "data" beside the executable */
    const char *assets_path;      /* the engine's assets directory inside it */
    const char *icu_data_path;    /* the Unicode data file "icudtl.dat" inside it */
    const char *app_library_path; /* the application library "app.so" inside it */
    int entry_argument_count;
    const char *const *entry_arguments; /* handed to the application's entry, in order */
} VelmoraProject;

/* A view of width x height physical pixels running the project's application, or null when
   the engine or its view cannot be made (the application library is missing, for one). */
VELMORA_ENGINE_API VelmoraViewControllerRef VelmoraViewControllerCreate(int width, int height,
                                                                        const VelmoraProject *project);
/* Destroys the view and shuts the engine down, ending the application. Null is ignored. */
VELMORA_ENGINE_API void VelmoraViewControllerDestroy(VelmoraViewControllerRef controller);
VELMORA_ENGINE_API VelmoraEngineRef VelmoraViewControllerGetEngine(VelmoraViewControllerRef controller);
VELMORA_ENGINE_API VelmoraViewRef VelmoraViewControllerGetView(VelmoraViewControllerRef controller);
/* Makes the engine schedule a frame even if nothing changed. */
VELMORA_ENGINE_API void VelmoraViewControllerForceRedraw(VelmoraViewControllerRef controller);
/* Offers a message of the host's top-level window to the engine and the plugins. True when one
   of them handled it; *result (when not null) then holds the message's result. */
VELMORA_ENGINE_API bool VelmoraViewControllerHandleTopLevelWindowProc(VelmoraViewControllerRef controller,
                                                                      VelmoraNativeWindow window, uint32_t message,
                                                                      uintptr_t wparam, intptr_t lparam,
                                                                      intptr_t *result);

/* The native child window the engine draws in; the host makes it its content. */
VELMORA_ENGINE_API VelmoraNativeWindow VelmoraViewGetNativeWindow(VelmoraViewRef view);

/* The registrar for the plugin with this registration name (UTF-8); the same name gives the
   same registrar. Owned by the engine. */
VELMORA_ENGINE_API VelmoraPluginRegistrarRef VelmoraEngineGetRegistrarForPlugin(VelmoraEngineRef engine,
                                                                                const char *registration_name);
/* The installed fonts changed: look them up again. */
VELMORA_ENGINE_API void VelmoraEngineReloadSystemFonts(VelmoraEngineRef engine);
/* Runs callback(user_data) once, on the host's thread, after the next frame has been drawn. */
typedef void (*VelmoraNextFrameCallback)(void *user_data);
VELMORA_ENGINE_API void VelmoraEngineSetNextFrameCallback(VelmoraEngineRef engine, VelmoraNextFrameCallback callback,
                                                          void *user_data);

/* Runs the engine's pending work (timers, posted events, drawing) for up to max_milliseconds.
   On Windows the host's own message loop drives the engine and this is not needed; a host
   elsewhere calls it from its loop. */
VELMORA_ENGINE_API void VelmoraEngineProcessEvents(unsigned max_milliseconds);

/* A plugin's handler for messages of the top-level window: gives true and sets *result when it
   handled the message. Registered by the plugin through its registrar. */
typedef bool (*VelmoraTopLevelMessageDelegate)(void *user_data, VelmoraNativeWindow window, uint32_t message,
                                               uintptr_t wparam, intptr_t lparam, intptr_t *result);
VELMORA_ENGINE_API void VelmoraPluginRegistrarAddTopLevelMessageDelegate(VelmoraPluginRegistrarRef registrar,
                                                                         VelmoraTopLevelMessageDelegate delegate,
                                                                         void *user_data);

/* The monitor's DPI; 96 means 100 % scaling. */
VELMORA_ENGINE_API unsigned VelmoraGetDpiForMonitor(VelmoraNativeMonitor monitor);

/* The process's standard streams were reopened (a new console): the engine's own output
   follows them from now on. */
VELMORA_ENGINE_API void VelmoraResyncOutputStreams(void);

#ifdef __cplusplus
}
#endif

#endif
