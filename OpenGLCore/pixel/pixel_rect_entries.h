// The pixel-rectangle entry points: glDrawPixels, glReadPixels,
// glCopyPixels, glBitmap and glAccum.
#pragma once

#include "OpenGLCore/core/gl_dispatch.h"

GLAPIENTRY void __glim_DrawPixels(GLsizei width, GLsizei height, GLenum format, GLenum type, const void* pixels);
GLAPIENTRY void __glim_ReadPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type,
                                  void* pixels);
GLAPIENTRY void __glim_CopyPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum type);
GLAPIENTRY void __glim_Bitmap(GLsizei width, GLsizei height, GLfloat xorig, GLfloat yorig, GLfloat xmove,
                              GLfloat ymove, const GLubyte* bitmap);
GLAPIENTRY void __glim_Accum(GLenum op, GLfloat value);

// Writes the five entries into the execute table.
void __glPixelRectFillEntries(GlEntry* slots, int table);
