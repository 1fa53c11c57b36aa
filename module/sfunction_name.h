#pragma once

// The S-function name: the module file's name, a stand-alone record's blockName and blockPath,
// and what a host record's blockName must match. One definition, so one address.
inline constexpr char sfunctionName[] = "quorvane_sfun_autodoc";
