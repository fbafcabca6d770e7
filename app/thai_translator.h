#pragma once
// Thai texts for the toolkit's own standard components (context menus of text inputs, dialog
// buttons, the file dialog). Qt ships no Thai translation, so these are ours.

#include <QTranslator>

namespace velmora {

class ThaiTranslator : public QTranslator {
    Q_OBJECT
public:
    using QTranslator::QTranslator;

    QString translate(const char *context, const char *sourceText, const char *disambiguation = nullptr,
                      int n = -1) const override;
    bool isEmpty() const override { return false; }
};

} // namespace velmora
