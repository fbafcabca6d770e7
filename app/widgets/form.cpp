/*
 * Finds a form's outlined fields at any depth, by a fresh search on each call, and validates them
 * together.
 */
#include "widgets/form.h"

#include "widgets/outlined_text_field.h"

namespace velmora {

Form::Form(QWidget *parent) : QWidget(parent)
{
}

QList<OutlinedTextField *> Form::fields() const
{
    return findChildren<OutlinedTextField *>();
}

bool Form::validate()
{
    bool ok = true;
    for (OutlinedTextField *field : fields())
        ok = field->validate() && ok;
    return ok;
}

} // namespace velmora
