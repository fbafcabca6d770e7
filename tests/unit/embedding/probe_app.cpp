// A stand-in application library for the embedding test: puts a root into the view and tells,
// through a few C functions, what it received from the engine and what the engine released.

#include <velmora/engine/engine_binding.h>
#include <velmora/engine/view_controller.h>

#include <QLabel>

#include <string>

namespace {

std::string report;
int pluginsDestroyed = 0;
bool rootDestroyed = false;

} // namespace

extern "C" Q_DECL_EXPORT void velmora_application_main(velmora::engine::EngineBinding *binding)
{
    auto *engine = dynamic_cast<velmora::engine::Engine *>(binding);
    const QStringList plugins = engine ? engine->publishedPlugins() : QStringList();
    report = QStringLiteral("args=%1;assets=%2;plugins=%3")
                 .arg(binding->entryArguments().join(QLatin1Char('|')), binding->assetsDirectory(),
                      plugins.join(QLatin1Char(',')))
                 .toStdString();
    pluginsDestroyed = 0;
    rootDestroyed = false;
    for (const QString &name : plugins) {
        QObject::connect(binding->plugin(name), &QObject::destroyed, [] { ++pluginsDestroyed; });
    }
    auto *root = new QLabel(QStringLiteral("probe"));
    QObject::connect(root, &QObject::destroyed, [] { rootDestroyed = true; });
    binding->setRoot(root);
}

extern "C" Q_DECL_EXPORT const char *embedding_probe_report()
{
    return report.c_str();
}

extern "C" Q_DECL_EXPORT int embedding_probe_plugins_destroyed()
{
    return pluginsDestroyed;
}

extern "C" Q_DECL_EXPORT bool embedding_probe_root_destroyed()
{
    return rootDestroyed;
}
