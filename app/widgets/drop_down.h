#pragma once
// A drop-down list in the screens' control style: a chevron at its end says that it opens, and
// its list is a panel of roomy items in the same colours.

#include <QComboBox>

namespace velmora {

class DropDown : public QComboBox {
    Q_OBJECT
public:
    explicit DropDown(QWidget *parent = nullptr);

    // The style of the list and of its open panel, for a combo box of the screens.
    static QString styleSheet();

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace velmora
