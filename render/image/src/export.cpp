// The shared library is the converter core linked whole; nothing else lives here.
