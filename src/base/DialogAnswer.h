#pragma once

namespace brevane {

// The answer of a modal message dialog. Cancel is what closing the dialog by its close box
// or Alt+F4 gives: neither Yes nor No.
enum class DialogAnswer { Ok, Yes, No, Cancel };

} // namespace brevane
