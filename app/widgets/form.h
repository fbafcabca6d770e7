#pragma once
// A form: a container whose outlined fields are validated together, only when asked.

#include <QPointer>
#include <QWidget>

namespace velmora {

class OutlinedTextField;

class Form : public QWidget {
    Q_OBJECT
public:
    explicit Form(QWidget *parent = nullptr);

    // Runs the validator of every field inside the form (each shows its own message) and
    // tells whether all of them passed. Every validator runs, also after a first failure.
    bool validate();

    QList<OutlinedTextField *> fields() const;
};

// What a screen keeps to reach its form; empty while the form does not exist.
class FormKey {
public:
    Form *currentState() const { return m_form.data(); }
    void attach(Form *form) { m_form = form; }

private:
    QPointer<Form> m_form;
};

} // namespace velmora
