'''A stand-in for the desktop's screensaver, as a session bus serves it to
programs that keep the screen awake (Inhibit until UnInhibit, or
SimulateUserActivity now and then). A python-dbusmock template; its call
log says whether a program asked.'''

BUS_NAME = 'org.freedesktop.ScreenSaver'
MAIN_OBJ = '/org/freedesktop/ScreenSaver'
MAIN_IFACE = 'org.freedesktop.ScreenSaver'
SYSTEM_BUS = False


def load(mock, parameters):
    mock.AddMethods(MAIN_IFACE, [
        ('Inhibit', 'ss', 'u', 'ret = 1'),
        ('UnInhibit', 'u', '', ''),
        ('SimulateUserActivity', '', '', ''),
    ])
