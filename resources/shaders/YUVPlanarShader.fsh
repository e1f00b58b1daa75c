// Three planes to RGB (BT.601, limited range). Chroma coordinates follow the
// luma ones scaled to the chroma textures and stop at the last real sample,
// so the unused part of a rounded-up texture never bleeds into the edge.
#ifdef GL_ES
precision mediump float;
#endif
varying vec2 texCoord;
uniform sampler2D y_texture;
uniform sampler2D u_texture;
uniform sampler2D v_texture;
uniform vec2 chroma_scale;
uniform vec2 chroma_max;
uniform float full_range;
void main()
{
    vec2 c = min(texCoord * chroma_scale, chroma_max);
    float y = texture2D(y_texture, texCoord).r;
    float u = texture2D(u_texture, c).r - 0.5;
    float v = texture2D(v_texture, c).r - 0.5;
    if (full_range < 0.5) {
        y = 1.1644 * (y - 0.0627);
        u = u * 1.1384;
        v = v * 1.1384;
    }
    gl_FragColor = vec4(clamp(vec3(y + 1.402 * v, y - 0.3441 * u - 0.7141 * v, y + 1.772 * u), 0.0, 1.0), 1.0);
}
