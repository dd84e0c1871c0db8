// The parameter values bound to the window's controls: each parameter's box
// and list as the binding table names them. The form keeps its layout; a
// list and its hidden box follow each other here, and nowhere else does
// anything touch a parameter's control.
#pragma once

#include <vector>

#include "form/form.h"
#include "values/param_values.h"

namespace qm7rt::params {

// A value that differs from the board as last read, after a load: dark text
// on amber, apart from the page's green on black.
inline constexpr form::Rgb kMarkedBack = 0xFFD24D;
inline constexpr form::Rgb kMarkedText = 0x000000;

class FormValues : public ParamValues {
public:
    // Every name of table must be a control of f of its kind.
    FormValues(form::Form& f, std::span<const boardmap::Entry> map, BindingTable table);
    // The board map and the window's binding table.
    explicit FormValues(form::Form& f);

    // Puts every list's items from the map in (start-up).
    void fillLists();

    // The controls bound to id: its box and its list (nullptr for none), and
    // the one a user corrects (the list where it has one).
    form::TextBox* box(Id id) const { return bound(id).box; }
    form::ComboBox* list(Id id) const { return bound(id).list; }
    form::Control& visible(Id id) const;

    std::string text(Id id) const override;
    int index(Id id) const override;
    std::string valueText(Id id) const override;
    void setText(Id id, const std::string& text) override;
    void setValueText(Id id, const std::string& text) override;
    void select(Id id, int index) override;
    void onChange(Id id, std::function<void()> f) override;

    bool enabled(Id id) const override { return visible(id).enabled(); }
    void setEnabled(Id id, bool on) override { visible(id).setEnabled(on); }
    void setTip(Id id, const std::string& tip) override { visible(id).setToolTip(tip); }
    void onHover(Id id, std::function<void()> f) override;
    void showNow(Id id) override;
    void focus(Id id) override { form_.requestFocus(visible(id)); }
    void mark(Id id, bool on) override;
    bool marked(Id id) const override { return bound(id).marked; }

private:
    struct Bound {
        form::TextBox* box = nullptr;
        form::ComboBox* list = nullptr;
        bool marked = false;
        form::Rgb back = 0, fore = 0;  // the colours to go back to
    };
    const Bound& bound(Id id) const;
    Bound& bound(Id id) { return const_cast<Bound&>(static_cast<const FormValues&>(*this).bound(id)); }

    form::Form& form_;
    std::vector<Bound> bound_;  // by id
};

}  // namespace qm7rt::params
