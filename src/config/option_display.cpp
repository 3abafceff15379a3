// The option pages shown from the image. Each refresh starts from the expanded image.
#include "app/main_window.h"

namespace ppkop {

void TForm1::RefreshGeneralPage() { ExpandImage(); }

void TForm1::RefreshTransmissionPage() { ExpandImage(); }

void TForm1::RefreshLoopsPage() { ExpandImage(); }

} // namespace ppkop
