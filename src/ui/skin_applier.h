// Our skin layer: each name of the skin list is a style sheet and palette of
// ours, shipped as a resource. The shell attaches a skin through the context's
// attachSkin hook; useSkins points that hook here.
#pragma once

#include <string>
#include <vector>

#include "context/context.h"

namespace qm7rt::ui {

// The names the skin list offers (form::Form::kSkinNames), each with a skin of ours.
const std::vector<std::string>& skinNames();

// Draws the whole application in the named skin, replacing the one attached
// before. A name that is not one of ours attaches nothing and returns false.
// Needs the QApplication.
bool attachSkin(const std::string& name);

// Sets ctx.attachSkin to attachSkin. Call before Station::startUp, which
// restores the saved skin.
void useSkins(Context& ctx);

}  // namespace qm7rt::ui
