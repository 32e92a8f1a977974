#pragma once
// The windows a record is multiplied by before its transform, and what the figures need to
// know of each: how wide its main lobe is and how it weighs the record.

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

enum class WindowKind { BlackmanHarris, Hann, FlatTop, Rectangular };

// The name the tool takes and prints: "blackman-harris", "hann", "flat-top", "rectangular".
QString WindowName(WindowKind kind);
std::optional<WindowKind> WindowFromName(const QString& name);
// Every window, the default (Blackman-Harris, 4 terms) first.
std::vector<WindowKind> AllWindows();
// The name the window shows: "Блэкмана — Харриса", "Ханна", ...
QString WindowTitle(WindowKind kind);

// Bins on either side of a tone's centre that its main lobe covers: a tone is the sum of
// the bins within this distance of its centre.
int MainLobeHalfWidth(WindowKind kind);

// The periodic window of `length` points (the form that keeps a coherent tone in whole
// bins). The coefficients of the last few lengths are kept and shared.
std::shared_ptr<const std::vector<double>> WindowCoefficients(WindowKind kind, int length);
