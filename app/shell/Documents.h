#pragma once
// The program's documents: one kind per window. They hold no data of their
// own (the data manager does); the views find the data through it.
#include "platform/ui/docview.h"

class CLumivexDoc : public plat::ui::Document {};
class CSpectMeasDoc : public plat::ui::Document {};
class CLifetimeMeasDoc : public plat::ui::Document {};
class CIRFMeasDoc : public plat::ui::Document {};
class CAnisotropyMeasDoc : public plat::ui::Document {};
