/*
 * Gives the shared prompt flag its storage and starting value.
 */
#include "app/core/document_prompts.h"

bool g_bPromptOpenNewFile = true;
