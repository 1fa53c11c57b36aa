/*
 * Both functions leave the address of a string literal in the root's errorText and return
 * normally, replacing whatever text was there before.
 */
#include "fallbacks.h"

#include "error_text.h"

void QV_CDECL zeroCrossingsFallback(BlockRecord* record) {
    reportToRoot(record,
                 "To have nonsampled zero crossings, you must define MDL_ZERO_CROSSINGS and have a "
                 "mdlZeroCrossings routine");
}

void QV_CDECL varHitFallback(BlockRecord* record) {
    reportToRoot(record,
                 "To have a variable sample time, you must define MDL_GET_TIME_OF_NEXT_VAR_HIT and add "
                 "a mdlGetTimeOfNextVarHit routine");
}
