#pragma once

// JUCE reads JPEG through the system's libjpeg inside its own namespace and expects libjpeg's boolean to be
// declared there. On Windows, jmorecfg.h leaves boolean to rpcndr.h (already read through windows.h), which
// declares it globally, so JUCE's "using jpeglibNamespace::boolean" would find nothing. The same type as
// rpcndr.h's and as the one libjpeg-turbo was built with, so the library's ABI is kept.
namespace juce
{
namespace jpeglibNamespace
{
    typedef unsigned char boolean;
} // namespace jpeglibNamespace
} // namespace juce
