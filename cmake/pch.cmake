# Precompiled headers: Qt's and the standard library's headers are compiled once per build folder, not
# once per source file. Two precompiled headers serve every target:
#   ppkop_pch_core     QtCore and the standard library, for the code without widgets (ppkop_core,
#                      ppkop_serial, ppkop_book, ppkop_cli, ppkop_sim and their programs): the widgets
#                      stay out of reach of what must not use them;
#   ppkop_pch_widgets  the same and QtGui, QtWidgets, for the window, its program, the tests and the
#                      benchmarks that link widgets.
# ppkop_precompile_headers() runs at the end of the top-level CMakeLists.txt and gives each C++ target
# of the project the one that fits (REUSE_FROM: the compiler flags are the same everywhere in a build
# folder, the targets differ only in Qt's module macros, which the headers below do not test).
# -DPPKOP_PCH=OFF builds without them.

set(PPKOP_PCH_CORE_HEADERS
    <algorithm> <array> <cstdint> <cstring> <functional> <memory> <optional> <utility> <vector>
    <QtCore/QByteArray> <QtCore/QCoreApplication> <QtCore/QDateTime> <QtCore/QDir> <QtCore/QFile>
    <QtCore/QFileInfo> <QtCore/QHash> <QtCore/QJsonArray> <QtCore/QJsonDocument> <QtCore/QJsonObject>
    <QtCore/QList> <QtCore/QMap> <QtCore/QObject> <QtCore/QPointer> <QtCore/QProcess>
    <QtCore/QRegularExpression> <QtCore/QSettings> <QtCore/QString> <QtCore/QStringList>
    <QtCore/QTemporaryDir> <QtCore/QTimer> <QtCore/QVariant>)
set(PPKOP_PCH_WIDGETS_HEADERS
    <QtGui/QKeySequence> <QtGui/QPainter> <QtGui/QAction> <QtWidgets/QApplication>
    <QtWidgets/QBoxLayout> <QtWidgets/QCheckBox> <QtWidgets/QComboBox> <QtWidgets/QDialog>
    <QtWidgets/QDialogButtonBox> <QtWidgets/QFileDialog> <QtWidgets/QFrame> <QtWidgets/QGroupBox>
    <QtWidgets/QLabel> <QtWidgets/QLineEdit> <QtWidgets/QMainWindow> <QtWidgets/QMenu>
    <QtWidgets/QMessageBox> <QtWidgets/QPushButton> <QtWidgets/QRadioButton> <QtWidgets/QTabWidget>
    <QtWidgets/QTableWidget>)

# Whether a target reaches QtGui (so QtWidgets' headers may be given to it): through what it links,
# and what those link in their turn.
function(ppkop_pch_reaches_gui target out)
    set(seen ${ARGN})
    set(result OFF)
    get_target_property(type ${target} TYPE)
    set(libs)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
        get_target_property(direct ${target} LINK_LIBRARIES)
        if(direct)
            list(APPEND libs ${direct})
        endif()
    endif()
    get_target_property(interface ${target} INTERFACE_LINK_LIBRARIES)
    if(interface)
        list(APPEND libs ${interface})
    endif()
    foreach(lib IN LISTS libs)
        string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" lib "${lib}")
        if(lib MATCHES "^Qt6::(Gui|Widgets|PrintSupport)$")
            set(result ON)
            break()
        endif()
        if(TARGET ${lib} AND NOT lib IN_LIST seen)
            get_target_property(imported ${lib} IMPORTED)
            if(NOT imported)
                list(APPEND seen ${lib})
                ppkop_pch_reaches_gui(${lib} reaches ${seen})
                if(reaches)
                    set(result ON)
                    break()
                endif()
            endif()
        endif()
    endforeach()
    set(${out} ${result} PARENT_SCOPE)
endfunction()

# Every target of a folder and of the folders under it.
function(ppkop_pch_targets dir out)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(sub IN LISTS subdirs)
        ppkop_pch_targets(${sub} more)
        list(APPEND targets ${more})
    endforeach()
    set(${out} ${targets} PARENT_SCOPE)
endfunction()

function(ppkop_precompile_headers)
    if(NOT PPKOP_PCH)
        return()
    endif()
    set(source ${PROJECT_BINARY_DIR}/generated/ppkop_pch.cpp)
    file(WRITE ${source}.in "// The precompiled headers' own source file: the headers are all it has.\n")
    configure_file(${source}.in ${source} COPYONLY)
    add_library(ppkop_pch_core STATIC ${source})
    target_link_libraries(ppkop_pch_core PRIVATE Qt6::Core)
    target_precompile_headers(ppkop_pch_core PRIVATE ${PPKOP_PCH_CORE_HEADERS})
    add_library(ppkop_pch_widgets STATIC ${source})
    target_link_libraries(ppkop_pch_widgets PRIVATE Qt6::Widgets)
    target_precompile_headers(ppkop_pch_widgets PRIVATE ${PPKOP_PCH_CORE_HEADERS} ${PPKOP_PCH_WIDGETS_HEADERS})
    foreach(donor ppkop_pch_core ppkop_pch_widgets)
        set_target_properties(${donor} PROPERTIES AUTOMOC OFF EXCLUDE_FROM_ALL ON)
        # Without its time stamp clang's precompiled header can be taken from the compiler cache.
        if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
            target_compile_options(${donor} PRIVATE "SHELL:-Xclang -fno-pch-timestamp")
        endif()
    endforeach()

    ppkop_pch_targets(${PROJECT_SOURCE_DIR} targets)
    foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY)$" OR target MATCHES "^ppkop_pch_")
            continue()
        endif()
        get_target_property(sources ${target} SOURCES)
        if(NOT sources MATCHES "\\.cpp(;|$)")
            continue() # C only (the start-up timer)
        endif()
        # The fuzzers are compiled with the fuzzer's own instrumentation, which a precompiled header
        # must have been made with too: they compile without one (a source file each).
        get_target_property(options ${target} COMPILE_OPTIONS)
        if(options MATCHES "-fsanitize=fuzzer(;|$)")
            continue()
        endif()
        ppkop_pch_reaches_gui(${target} gui)
        if(gui)
            target_precompile_headers(${target} REUSE_FROM ppkop_pch_widgets)
        else()
            target_precompile_headers(${target} REUSE_FROM ppkop_pch_core)
        endif()
    endforeach()
endfunction()
