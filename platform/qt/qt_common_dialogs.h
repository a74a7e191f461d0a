#pragma once

#include "platform/platform.h"

#include <QStringList>

#include <optional>
#include <string>
#include <vector>

class QWidget;

// Message boxes and file dialogs, modal over their owner (or over no window).

[[nodiscard]] Answer runMessageBox(QWidget* owner, const std::string& text, const std::string& caption,
                                   MessageIcon icon, MessageButtons buttons);

// openSeveral: several existing files may be chosen.
enum class FileDialogKind { open, openSeveral, save };

// The chosen path, or nothing when the user cancelled. Qt's own dialog is used rather than the
// desktop's, so that it behaves the same everywhere, also without a display.
[[nodiscard]] std::optional<std::string> runFileDialog(QWidget* owner, const FileDialogSpec& request,
                                                       FileDialogKind kind);
// The files chosen, in the dialog's order; empty when cancelled.
[[nodiscard]] std::vector<std::string> runFilesDialog(QWidget* owner, const FileDialogSpec& request,
                                                      FileDialogKind kind);

// The filters as the dialog lists them: "Log Files (*2024_3_7*.log)". Patterns separated by ';'
// become a list; "*.*" means every file, with or without a dot.
[[nodiscard]] QStringList fileDialogFilters(const std::vector<FileFilter>& filters);
