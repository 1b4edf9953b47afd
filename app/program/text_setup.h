// The text template of the program: its documents are ".txt" files whose windows open in the main
// window's document area, so that File > New and File > Open of a text file open a text window.
#pragma once

#include <functional>

class CMyDocTemplate;
class QMdiArea;

void InstallTextTemplate(CMyDocTemplate& tmpl, std::function<QMdiArea*()> area);
