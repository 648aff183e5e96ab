/*
 * Walks a table of backends until one opens or refuses, and gathers from the absent ones what they
 * missed and what would help. Both lists end up in the refusal when the walk runs out.
 */
#include "port_walk.h"

#include "port_setting.h"
#include "refusal_words.h"

namespace {

// The backend pointer stays null, which is how a caller tells a refusal from a choice.
PortChoice refused(std::string text) {
  PortChoice choice;
  choice.refusal = std::move(text);
  return choice;
}

// Every backend absent: what was looked for, and what would help.
PortChoice none_there(const std::vector<std::string>& not_found, const std::vector<std::string>& remedies) {
  // Nothing was looked for when the table is empty or holds only backends that must be named.
  // Otherwise misses a and b with remedies x and y read "a, b; x, or y".
  std::string text = not_found.empty() ? std::string("no port") : listed(not_found, ", ");
  if (!remedies.empty()) text += "; " + listed(remedies, ", or ");
  return refused(std::move(text));
}

// Only backends that can be named and describe their forms are offered.
PortChoice unknown_setting(std::span<const PortBackend* const> table, std::string_view setting) {
  std::vector<std::string> forms;
  for (const PortBackend* backend : table)
    if (backend->named_by != nullptr && backend->setting_forms != nullptr) forms.emplace_back(backend->setting_forms);
  std::string text = std::string(PORT_SETTING) + "=\"" + printable(setting) + "\" names no port of this program";
  if (forms.empty()) return refused(text + "; it takes none: leave it unset");
  return refused(text + "; it takes " + listed(forms, ", ") + ", or leave it unset");
}

}  // namespace

PortChoice choose_port(std::span<const PortBackend* const> table, std::string_view setting) {
  const PortBackend* named = nullptr;
  if (!setting.empty()) {
    for (const PortBackend* backend : table)
      if (backend->named_by != nullptr && backend->named_by(setting)) {
        named = backend;
        break;
      }
    if (named == nullptr) return unknown_setting(table, setting);
  }
  // A named backend becomes a table of one, so a single loop serves both cases. The span points at
  // the local variable named, which outlives the loop.
  const std::span<const PortBackend* const> tried = named != nullptr ? std::span(&named, 1) : table;
  std::vector<std::string> not_found, remedies;
  for (const PortBackend* backend : tried) {
    if (named == nullptr && backend->only_when_named) continue;
    PortAttempt attempt;
    // Each backend is handed the misses so far, so that its own refusal can begin with them.
    attempt.not_found = not_found;
    attempt.setting = setting;
    switch (backend->open(&attempt)) {
      case PortOpen::opened: {
        PortChoice choice;
        choice.backend = backend;
        return choice;
      }
      case PortOpen::refused:
        return refused(std::move(attempt.text));
      case PortOpen::absent:
        not_found.push_back(std::move(attempt.text));
        if (!attempt.remedy.empty()) remedies.push_back(std::move(attempt.remedy));
        // This leaves the switch, not the loop: the next backend gets its turn.
        break;
    }
  }
  return none_there(not_found, remedies);
}

std::string not_found_before(const std::vector<std::string>& not_found) {
  return not_found.empty() ? std::string() : listed(not_found, ", ") + ", and ";
}
