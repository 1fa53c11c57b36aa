#pragma once

// The S-function name: the module file's name, a stand-alone record's blockName and blockPath,
// and what a host record's blockName must match. One definition, so one address; the literal
// too, for the texts that spell the name inside them and for the tools and tests.
#define QV_SFUNCTION_NAME "quorvane_sfun_autodoc"
inline constexpr char sfunctionName[] = QV_SFUNCTION_NAME;
