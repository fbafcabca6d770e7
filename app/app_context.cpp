/*
 * Builds what the desk needs in two stages. The constructor makes the parts that need no
 * registration, accepting a null binding, and starts the resend of kept uploads. The plugin-backed
 * facilities follow when a caller hands a registration list to registerFacilities; each entry
 * writes its result into the context's public members and reports failure by throwing. Afterwards
 * camera and settingsStore are set in either case, while fileSelector, secureStorage, imagePicker
 * and directories stay empty after a failure and need a check.
 */
#include "app_context.h"

#include "desk/authentication_upload.h"
#include "facilities/alert_dialog_facility.h"
#include "facilities/camera_facility.h"
#include "facilities/window_control_facility.h"
#include "support/errors.h"
#include "desk/settings_store.h"

#include <velmora/plugins/camera_plugin.h>
#include <velmora/plugins/file_selector_plugin.h>
#include <velmora/plugins/secure_storage_plugin.h>
#include <velmora/plugins/vector_animation_plugin.h>
#include <velmora/plugins/window_control_plugin.h>

#include <velmora/support/user_folders.h>

#include <QWidget>

#include <stdexcept>

namespace velmora {

namespace {

// Turns a missing plugin into an exception, so a registration can use the result unchecked. A null
// binding gives the same error.
template<typename Interface>
Interface *requirePlugin(engine::EngineBinding *binding, const char *name)
{
    auto *plugin = binding ? binding->pluginAs<Interface>(QString::fromLatin1(name)) : nullptr;
    if (!plugin) {
        throw std::runtime_error(std::string("the plugin \"") + name + "\" is not registered");
    }
    return plugin;
}

} // namespace

AppContext::AppContext(engine::EngineBinding *binding)
    : QObject(binding ? binding->view() : nullptr)
    , m_binding(binding)
{
    // Not looked up through requirePlugin: without the plugin the facility gets a null pointer and
    // construction goes on.
    auto *animations = binding ? binding->pluginAs<plugins::VectorAnimationPlugin>(QStringLiteral("vector_animation"))
                               : nullptr;
    alerts = new AlertDialogFacility(animations, this);
    // The lambda asks for the pixel ratio at each call and holds the bare binding pointer, so the
    // binding must outlive those calls.
    windowControl = new WindowControlFacility(
        binding ? binding->pluginAs<plugins::WindowControlPlugin>(QStringLiteral("window_control")) : nullptr,
        [binding] { return binding ? binding->devicePixelRatio() : 1.0; }, this);
    // The user's files of releases that kept them in "velmora" folders come along first: the
    // waiting uploads before anything is sent.
    folders::moveEarlierFiles();
    outbox = new UploadOutbox(UploadOutbox::defaultFolder(), this);
    outbox->takeOver(folders::earlier::outboxFolder());
    folders::removeEmptyEarlierFolders();
    upload = new AuthenticationUpload(AuthenticationUpload::settingsFromConfigFiles(), outbox, {}, {}, this);
    // What a previous run could not deliver goes out now.
    upload->resendKept();
}

// Members are destroyed in reverse order of declaration: without the reset, m_unavailableStorage
// would go before the settingsStore that points to it.
AppContext::~AppContext()
{
    // The store refers to the storage; it goes first.
    settingsStore.reset();
}

std::vector<AppContext::FacilityRegistration> AppContext::facilityRegistrations()
{
    return {
        {QStringLiteral("camera"),
         [](AppContext &c) {
             auto *plugin = requirePlugin<plugins::CameraPlugin>(c.m_binding, "camera");
             c.camera = new CameraFacility(plugin, &c);
         }},
        {QStringLiteral("file selection"),
         [](AppContext &c) {
             c.fileSelector = requirePlugin<plugins::FileSelectorPlugin>(c.m_binding, "file_selector");
         }},
        {QStringLiteral("secure storage"),
         [](AppContext &c) {
             c.secureStorage = requirePlugin<plugins::SecureStoragePlugin>(c.m_binding, "secure_storage");
             c.settingsStore = std::make_unique<SettingsStore>(c.secureStorage);
         }},
        {QStringLiteral("image picking"),
         [](AppContext &c) {
             // Still null if file selection failed or has not run, so this entry must stay after
             // that one.
             if (!c.fileSelector) {
                 throw std::runtime_error("it needs file selection, which is not available");
             }
             c.imagePicker = new ImagePickerFacility(c.fileSelector, &c);
         }},
        {QStringLiteral("application directories"),
         [](AppContext &c) { c.directories = ApplicationDirectories::forCurrentUser(); }},
    };
}

void AppContext::registerFacilities(const std::vector<FacilityRegistration> &registrations)
{
    for (const auto &registration : registrations) {
        try {
            // The name is added only once run returns, so a registration that throws is logged but
            // not listed.
            registration.run(*this);
            registeredFacilities << registration.name;
        } catch (...) {
            qWarning().noquote() << QStringLiteral("Failed to register the %1 facility: %2")
                                        .arg(registration.name, exceptionText(std::current_exception()));
        }
    }
    if (!camera) {
        camera = new CameraFacility(nullptr, this);
    }
    if (!settingsStore) {
        m_unavailableStorage = std::make_unique<UnavailableSecureStorage>();
        settingsStore = std::make_unique<SettingsStore>(m_unavailableStorage.get());
    }
}

} // namespace velmora
