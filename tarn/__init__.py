"""tarn: the Python SDK of Tarn 3D cameras, on top of the PyTarn module."""
