// A stand-in application library for the engine's view test on Windows: sets the application's
// font at its entry, as the desk's theme does, and puts one text input into the view; the test
// reads both back through a few C functions.

#include <velmora/engine/engine_binding.h>

#include <QApplication>
#include <QLineEdit>
#include <QPointer>

#include <string>

namespace {

QPointer<QLineEdit> input;
std::string reply;

} // namespace

extern "C" Q_DECL_EXPORT void velmora_application_main(velmora::engine::EngineBinding *binding)
{
    QApplication::setFont(QFont(QStringLiteral("Courier New"), 11));
    input = new QLineEdit;
    binding->setRoot(input);
    input->setFocus();
}

// The family of the input's font; empty before the entry has run.
extern "C" Q_DECL_EXPORT const char *view_probe_font_family()
{
    reply = input ? input->font().family().toStdString() : std::string();
    return reply.c_str();
}

// What the input holds, in UTF-8.
extern "C" Q_DECL_EXPORT const char *view_probe_text()
{
    reply = input ? input->text().toStdString() : std::string();
    return reply.c_str();
}
