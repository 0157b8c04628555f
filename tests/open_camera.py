"""An open X1 or X2 camera of a device, and capture options of its kind."""
import PyTarn


class OpenCamera:
    def __init__(self, device, kind):
        self.device, self.kind = device, kind
        self.camera = kind.Create(device)
        assert self.camera.Open(), PyTarn.GetLastErrorMessage()

    def options(self, **fields):
        """The kind's capture options, with these fields set."""
        opts = PyTarn.X2_CaptureOptions() if self.kind is PyTarn.X2 else PyTarn.X1_CaptureOptions()
        for name, value in fields.items():
            setattr(opts, name, value)
        return opts

    def close(self):
        self.camera.Close()
        self.kind.Destroy(self.camera)
