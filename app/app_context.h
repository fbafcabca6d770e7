#pragma once
// Everything the application reaches of the engine and its plugins, gathered once at start-up.
// Screens do not use this directly: MyApp hands each screen what it needs in its constructor.

#include "config/camera_choice.h"
#include "facilities/platform_facilities.h"

#include <velmora/engine/engine_binding.h>

#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace velmora::plugins {
class CameraPlugin;
class FileSelectorPlugin;
class SecureStoragePlugin;
class VectorAnimationPlugin;
class WindowControlPlugin;
} // namespace velmora::plugins

namespace velmora {

class AlertDialogFacility;
class AuthenticationUpload;
class UploadOutbox;
class CameraFacility;
class SettingsStore;
class WindowControlFacility;

class AppContext : public QObject {
    Q_OBJECT
public:
    // Lives as long as the engine's view (its parent).
    explicit AppContext(engine::EngineBinding *binding);
    ~AppContext() override;

    engine::EngineBinding *binding() const { return m_binding; }

    // Facility halves, each made by its registration. A facility whose registration failed
    // is there all the same, in a form whose operations fail with a readable error.
    CameraFacility *camera = nullptr;
    plugins::FileSelectorPlugin *fileSelector = nullptr;
    plugins::SecureStoragePlugin *secureStorage = nullptr;
    std::unique_ptr<SettingsStore> settingsStore;
    ImagePickerFacility *imagePicker = nullptr;
    std::optional<ApplicationDirectories> directories;

    AlertDialogFacility *alerts = nullptr;
    // The authentication upload and the requests it keeps; resending starts with the context.
    UploadOutbox *outbox = nullptr;
    AuthenticationUpload *upload = nullptr;
    WindowControlFacility *windowControl = nullptr;
    // The camera and level used last, in the user's settings folder.
    std::unique_ptr<CameraChoiceStore> cameraChoice = std::make_unique<CameraChoiceStore>();

    // Names of the facilities that registered, in order.
    QStringList registeredFacilities;

    // The registrations that run before main, in their order: camera, file selection,
    // secure storage, image picking, application directories.
    struct FacilityRegistration {
        QString name;
        std::function<void(AppContext &)> run;
    };
    static std::vector<FacilityRegistration> facilityRegistrations();

    // Runs each registration in a guard of its own: a failure writes one console line and
    // the next one still runs. Then fills whatever is missing with its unavailable form.
    void registerFacilities(const std::vector<FacilityRegistration> &registrations);

private:
    engine::EngineBinding *m_binding;
    std::unique_ptr<UnavailableSecureStorage> m_unavailableStorage;
};

} // namespace velmora
